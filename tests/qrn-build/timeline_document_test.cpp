#include "qrn-build/timeline_document.hpp"

#include "qrn-script/parser.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

std::string fixture(const std::string& name)
{
    return testing::read_file(std::filesystem::path(testing::built::fixtures) / "build" / name);
}

constexpr std::string_view SCRIPT = R"(@cast
花子:ずんだもん
赤い傘を持っている

太郎:四国めたん

@scene
@script
#paragraph[S01] 朝の駅
#visual (image) 駅前
[S01-L001] 花子: おはよう
#se chime.wav gain=-3.456
#bgm_start theme.wav
[S01-L002] 太郎: 遅いぞ
#cut[C02]
#note[N01] 花子が駆け込む
[S01-L003] 花子: ごめん
@cast
太郎:青山龍星

阿部:春日部つむぎ

@scene
@script
#paragraph[S02] style=subtitle
[S02-L001] 太郎: 行こう
#bgm_stop
)";

// A parsed and placed script with everything the document is built from.
struct Build {
    std::vector<SceneSection> sections;
    std::vector<FlatItem> items;
    Placement placement;
    VisualTimeline visual;
    std::vector<CastEntry> cast;
    std::vector<TakeRecord> takes;
    LineAudioInfos line_audio;

    TimelineInputs inputs() const
    {
        return TimelineInputs{
            .script = "台本.txt",
            .script_sha256 = std::string(64, 'a'),
            .audio_sha256 = std::string(64, 'b'),
            .cast = cast,
            .takes = takes,
            .placement = placement,
            .line_audio = line_audio,
            .visual_scenes = visual.scenes,
            .duration_samples = placement.end_samples(),
            .target_lufs = -17.3,
        };
    }
};

Build build_sample()
{
    Build b;
    Script script;
    b.sections = parse_script(script, SCRIPT);
    EXPECT_TRUE(script.errors.empty());
    b.items = flatten_script_items(b.sections);
    const TakeTable table{
        {{1, 1}, {false, TakeProblem::no_file, 48000}},
        {{1, 2}, {false, TakeProblem::no_file, 24047}},
        {{1, 3}, {true, TakeProblem::bad_format, 0}},
    };
    b.placement = place_audio_timeline(b.items, table, 200);
    EXPECT_TRUE(b.placement.errors.empty());
    b.visual = build_visual_timeline(b.placement.scenes, samples_to_ms_ceil(b.placement.end_samples()));
    b.cast = build_cast_entries(b.sections);
    b.takes = {
        {TakeTrim{100, 100}, "S01_L001", {"S01_L001.wav"}, std::nullopt},
        {TakeTrim{0, 3}, "S01_L002", {"S01_L002.wav"}, std::nullopt},
        {std::nullopt, "S01_L003", {"S01_L003.wav"}, TakeProblem::bad_format},
        {std::nullopt, "S02_L001", {}, TakeProblem::no_file},
    };
    LineAudioMap audio;
    audio[{1, 1}] = {{}, NormMeta{-0.004, 12.3456, -7.125, true, 4800, 43200, 4800, 43200, {}}, 48000};
    audio[{1, 2}] = {{}, NormMeta{-22.5, 5.2, 5.2, false, 0, 24047, 0, 24049, {}}, 24049};
    b.line_audio = build_line_audio_infos(audio);
    return b;
}

TEST(TimelineDocument, FillsEveryFieldFromTheBuild)
{
    const Build b = build_sample();
    testing::TempDir dir;
    const auto path = dir / "timeline.json";
    testing::write_file(path, "old");
    const auto written = write_timeline_json(path, b.inputs());
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(testing::read_file(path), fixture("timeline.json"));
    EXPECT_EQ(testing::entry_names(dir.path()), std::set<std::string>{"timeline.json"});
}

TEST(TimelineDocument, LoudnessInHundredthsWithoutNegativeZero)
{
    const auto document = build_timeline_document(build_sample().inputs());
    ASSERT_TRUE(document) << document.error().to_string();
    const LineEntry& line = document->lines.front();
    EXPECT_EQ(line.measured_lufs, 0.0);
    EXPECT_FALSE(std::signbit(*line.measured_lufs));
    EXPECT_EQ(line.requested_gain_db, 12.35);
    EXPECT_EQ(line.norm_gain_db, -7.13);
    EXPECT_EQ(document->normalize.target_lufs, -17.3);
}

TEST(TimelineDocument, CastIsSortedAndTheLastDefinitionWins)
{
    const auto cast = build_cast_entries(build_sample().sections);
    EXPECT_EQ(cast, (std::vector<CastEntry>{{"太郎", "青山龍星", std::nullopt},
                                            {"花子", "ずんだもん", "赤い傘を持っている"},
                                            {"阿部", "春日部つむぎ", std::nullopt}}));
}

TEST(TimelineDocument, NoUsableTakeAtAll)
{
    Build b = build_sample();
    b.line_audio.clear();
    for (PlacedLine& line : b.placement.lines) line.take = TakeProblem::no_file;
    const auto document = build_timeline_document(b.inputs());
    ASSERT_TRUE(document) << document.error().to_string();
    for (const LineEntry& line : document->lines) {
        EXPECT_TRUE(line.missing);
        EXPECT_EQ(line.reason, Reason::no_file);
        EXPECT_FALSE(line.measured_lufs || line.requested_gain_db || line.norm_gain_db || line.norm_clamped ||
                     line.src_start_ms || line.src_end_ms);
    }
}

TEST(TimelineDocument, EventsInTimeOrderStableForEqualStarts)
{
    Build b = build_sample();
    b.placement.events = {
        PlacedEvent::BgmStop{96000},
        PlacedEvent::Se{"/sounds/a.wav", 48000, 0.0},
        PlacedEvent::BgmStart{"/sounds/", 48000},
        PlacedEvent::Se{"..", 47, -1.0},
    };
    const auto document = build_timeline_document(b.inputs());
    ASSERT_TRUE(document) << document.error().to_string();
    EXPECT_EQ(document->events, (std::vector<EventEntry>{{EventEntry::Se{"..", 0, -1.0}},
                                                         {EventEntry::Se{"a.wav", 1000, 0.0}},
                                                         {EventEntry::BgmStart{"sounds", 1000}},
                                                         {EventEntry::BgmStop{2000}}}));
}

TEST(TimelineDocument, EventFileName)
{
    EXPECT_EQ(event_file_name("/x/sounds/chime.wav"), "chime.wav");
    EXPECT_EQ(event_file_name("chime.wav"), "chime.wav");
    EXPECT_EQ(event_file_name("sounds/"), "sounds");
    EXPECT_EQ(event_file_name("sounds/.."), "sounds/..");
    EXPECT_EQ(event_file_name("/"), "/");
    EXPECT_EQ(event_file_name(""), "");
}

TEST(TimelineDocument, TheFirstProblemIsReported)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(Build&);
        double target;
        const char* message;
    };
    const Case cases[] = {
        {"target, before everything",
         [](Build& b) { b.line_audio.clear(); }, nan,
         "timeline.json に有限でない値が含まれています: normalize.target_lufs = NaN"},
        {"measured", [](Build& b) { b.line_audio[{1, 2}].measured_lufs = -inf; }, -17.3,
         "timeline.json に有限でない値が含まれています: S01-L002.measured_lufs = -inf"},
        {"requested, after rounding", [](Build& b) { b.line_audio[{1, 1}].requested_gain_db = 1e307; }, -17.3,
         "timeline.json に有限でない値が含まれています: S01-L001.requested_gain_db = inf"},
        {"applied", [](Build& b) { b.line_audio[{1, 1}].norm_gain_db = nan; }, -17.3,
         "timeline.json に有限でない値が含まれています: S01-L001.norm_gain_db = NaN"},
        {"missing info before a bad figure of a later line",
         [](Build& b) {
             b.line_audio.erase({1, 1});
             b.line_audio[{1, 2}].measured_lufs = nan;
         },
         -17.3, "正常な台詞 S01-L001 の音声情報(LineAudioInfo)がありません"},
        {"lines before events",
         [](Build& b) {
             b.line_audio[{1, 2}].norm_gain_db = inf;
             b.placement.events.push_back(PlacedEvent::Se{"x.wav", 0, nan});
         },
         -17.3, "timeline.json に有限でない値が含まれています: S01-L002.norm_gain_db = inf"},
        {"the first sound effect in time order",
         [](Build& b) {
             b.placement.events.push_back(PlacedEvent::Se{"late.wav", 96000, nan});
             b.placement.events.push_back(PlacedEvent::Se{"early.wav", 0, -inf});
         },
         -17.3, "timeline.json に有限でない値が含まれています: events.se.gain_db = -inf"},
        {"events before scenes",
         [](Build& b) {
             b.placement.events.push_back(PlacedEvent::Se{"x.wav", 0, inf});
             b.visual.scenes.pop_back();
         },
         -17.3, "timeline.json に有限でない値が含まれています: events.se.gain_db = inf"},
        {"scene count", [](Build& b) { b.visual.scenes.pop_back(); }, -17.3,
         "内部の誤り: シーンとカットの区間の数が違います"},
    };
    for (const Case& c : cases) {
        Build b = build_sample();
        c.spoil(b);
        TimelineInputs inputs = b.inputs();
        inputs.target_lufs = c.target;
        const auto document = build_timeline_document(inputs);
        ASSERT_FALSE(document) << c.name;
        EXPECT_EQ(document.error().to_string(), c.message) << c.name;
    }
}

TEST(TimelineDocument, AFailedValidationWritesNothing)
{
    Build b = build_sample();
    b.takes.pop_back(); // a line without its take record
    b.takes.front().id = "S1_L1";
    testing::TempDir dir;
    const auto written = write_timeline_json(dir / "timeline.json", b.inputs());
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().to_string().starts_with("timeline.json の検証に失敗しました(内部の誤り): "))
        << written.error().to_string();
    EXPECT_NE(written.error().to_string().find(" / "), std::string::npos) << "every message, joined";
    EXPECT_TRUE(testing::entry_names(dir.path()).empty());
}

TEST(TimelineDocument, DurationRoundsUp)
{
    Build b = build_sample();
    for (const auto& [samples, ms] : {std::pair{47, 1}, {48, 1}, {49, 2}}) {
        const std::int64_t total = 48 * 5000 + samples;
        b.visual = build_visual_timeline(b.placement.scenes, samples_to_ms_ceil(total));
        TimelineInputs inputs = b.inputs();
        inputs.duration_samples = total;
        const auto document = build_timeline_document(inputs);
        ASSERT_TRUE(document) << document.error().to_string();
        EXPECT_EQ(document->duration_ms, 5000 + ms);
    }
}

TEST(TimelineDocument, ReasonsByName)
{
    const std::pair<TakeProblem, Reason> table[] = {
        {TakeProblem::no_file, Reason::no_file},       {TakeProblem::duplicate, Reason::duplicate},
        {TakeProblem::unreadable, Reason::unreadable}, {TakeProblem::silent, Reason::silent},
        {TakeProblem::bad_format, Reason::bad_format}, {TakeProblem::unmeasurable, Reason::unmeasurable},
    };
    for (const auto& [problem, reason] : table) EXPECT_EQ(reason_of(problem), reason);
}

} // namespace
} // namespace qrn
