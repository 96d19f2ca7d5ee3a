#include "qrn-timeline/placement.hpp"

#include "qrn-script/parser.hpp"
#include "../support/fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qrn {
namespace {

using Limits = std::numeric_limits<std::int64_t>;
using Texts = std::vector<std::string>;

using testing::read_fixture;

TEST(SampleAxis, Conversions)
{
    struct Case { double ms; std::int64_t samples; };
    const Case cases[] = {
        {0.0, 0}, {200.0, 9600}, {0.03125, 2}, {-0.03125, -2}, {0.0208, 1}, {0.0104, 0}, {-0.0104, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, Limits::max()}, {-1e300, Limits::min()},
        {std::numeric_limits<double>::infinity(), Limits::max()}, {-std::numeric_limits<double>::infinity(), Limits::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(ms_to_samples(c.ms), c.samples);
    }
    struct Back { std::int64_t samples; std::int64_t floor; std::int64_t ceil; };
    const Back backs[] = {
        {0, 0, 0}, {1, 0, 1}, {47, 0, 1}, {48, 1, 1}, {49, 1, 2}, {-1, -1, 0}, {-48, -1, -1}, {-49, -2, -1},
        {Limits::max(), Limits::max() / 48, Limits::max() / 48 + 1}, {Limits::min(), Limits::min() / 48 - 1, Limits::min() / 48},
    };
    for (const auto& b : backs) {
        SCOPED_TRACE(b.samples);
        EXPECT_EQ(samples_to_ms_floor(b.samples), b.floor);
        EXPECT_EQ(samples_to_ms_ceil(b.samples), b.ceil);
    }
}

// Parses a fixture script and places it with the given take lengths.
struct Placed {
    std::vector<SceneSection> sections;
    std::vector<FlatItem> items;
    Placement placement;
};

Placed place_script(const std::string& text, const TakeTable& takes)
{
    Placed out;
    Script script;
    out.sections = parse_script(script, text);
    EXPECT_EQ(script.errors, std::vector<ScriptDiagnostic>{});
    out.items = flatten_script_items(out.sections);
    out.placement = place_audio_timeline(out.items, takes, 200);
    return out;
}

TEST(TimePlacement, EveryTimingRuleTo48kHzSamples)
{
    const TakeTable takes{
        {{1, 1}, {false, TakeProblem::no_file, 24000}}, {{1, 2}, {false, TakeProblem::no_file, 48000}},
        {{1, 3}, {false, TakeProblem::no_file, 30000}}, {{1, 4}, {false, TakeProblem::no_file, 9600}},
        {{1, 5}, {false, TakeProblem::no_file, 19200}}, {{1, 6}, {false, TakeProblem::no_file, 4800}},
        {{1, 7}, {false, TakeProblem::no_file, 12000}}, {{1, 8}, {false, TakeProblem::no_file, 9600}},
        {{1, 9}, {true, TakeProblem::silent, 123}},     {{3, 1}, {false, TakeProblem::no_file, 24000}},
    };
    const Placed placed = place_script(read_fixture("placement/every_rule.txt"), takes);
    const Placement& p = placed.placement;

    // Hand-computed: pauses of 500 (24000), 300 (14400) and 1500 ms (72000),
    // 2000 ms (96000) for paragraphs of the second section; 9600 per
    // character where no take is used.
    struct Line { LineId id; std::int64_t start, end; std::uint32_t scene; TakeUse take; };
    const Line lines[] = {
        {{0, 1}, 48000, 96000, 0, TakeProblem::no_file},   // after #pause 1000, no pause first; 5 chars
        {{1, 1}, 168000, 192000, 1, std::nullopt},         // paragraph pause
        {{1, 2}, 216000, 264000, 1, std::nullopt},         // same role: sentence pause
        {{1, 3}, 259200, 289200, 1, std::nullopt},         // overlap=100 before the previous end
        {{1, 4}, 303600, 313200, 1, std::nullopt},         // other role: cast pause; count 3 begins
        {{1, 5}, 303600, 322800, 1, std::nullopt},         // starts with the group
        {{1, 6}, 303600, 308400, 1, std::nullopt},         // starts with the group
        {{1, 7}, 240000, 252000, 1, std::nullopt},         // at=L002+500
        {{1, 8}, 337200, 346800, 1, std::nullopt},         // at= a later line: running end + cast pause
        {{1, 9}, 361200, 380400, 1, TakeProblem::silent},  // missing take: 2 chars
        {{3, 1}, 572400, 596400, 3, std::nullopt},         // after the silent scene, paragraph 2000
    };
    ASSERT_EQ(p.lines.size(), std::size(lines));
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        SCOPED_TRACE(format_line_id(lines[i].id));
        EXPECT_EQ(p.lines[i].id, lines[i].id);
        EXPECT_EQ(p.lines[i].start, lines[i].start);
        EXPECT_EQ(p.lines[i].end, lines[i].end);
        EXPECT_EQ(p.lines[i].scene, lines[i].scene);
        EXPECT_EQ(p.lines[i].take, lines[i].take);
        const auto& item = std::get<item::Dialogue>(*placed.items[p.lines[i].item_index].item);
        EXPECT_EQ(item.id, lines[i].id);
    }
    EXPECT_EQ(p.lines[0].cast, "A");
    EXPECT_EQ(p.lines[0].text, "あいうえお");

    struct Event { std::string file; std::int64_t start; double gain; int kind; };
    const Event events[] = {
        {"chime.wav", 313200, -3.5, 0}, {"theme.wav", 476400, 0, 1}, {"", 596400, 0, 2},
        {"door.wav", 279600, 0, 0},    // end of L003 - 200 ms
        {"far.wav", 0, 0, 0},          // before 0: moved to 0
        {"late.wav", 361200, 0, 0},    // a later line is found at the end
    };
    ASSERT_EQ(p.events.size(), std::size(events));
    for (std::size_t i = 0; i < p.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.events[i].event.index(), static_cast<std::size_t>(events[i].kind));
        EXPECT_EQ(p.events[i].start(), events[i].start);
        if (const auto* se = std::get_if<PlacedEvent::Se>(&p.events[i].event)) {
            EXPECT_EQ(se->file, events[i].file);
            EXPECT_EQ(se->gain_db, events[i].gain);
        }
    }

    struct Scene { std::uint32_t number; std::int64_t start, end; bool silent; std::optional<RenderStyle> style; };
    const Scene scenes[] = {
        {0, 48000, 96000, false, std::nullopt},
        {1, 168000, 380400, false, RenderStyle::subtitle},
        {2, 380400, 476400, true, RenderStyle::subtitle}, // only #pause 2000
        {3, 572400, 596400, false, RenderStyle::subtitle},
        {4, 596400, 596400, true, RenderStyle::subtitle}, // nothing at all
    };
    ASSERT_EQ(p.scenes.size(), std::size(scenes));
    for (std::size_t i = 0; i < p.scenes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.scenes[i].index, i + 1);
        EXPECT_EQ(p.scenes[i].number, scenes[i].number);
        EXPECT_EQ(p.scenes[i].start, scenes[i].start);
        EXPECT_EQ(p.scenes[i].end, scenes[i].end);
        EXPECT_EQ(p.scenes[i].silent, scenes[i].silent);
        EXPECT_EQ(p.scenes[i].style, scenes[i].style);
    }
    const PlacedScene& s01 = p.scenes[1];
    EXPECT_EQ(s01.name, "始まり");
    ASSERT_EQ(s01.cuts.size(), 2u);
    EXPECT_EQ(s01.cuts[0].start, std::nullopt);
    EXPECT_EQ(s01.cuts[0].number, 1u);
    EXPECT_EQ(s01.cuts[0].visual, (Visual{"駅", VisualKind::image, false}));
    EXPECT_EQ(s01.cuts[1].start, 289200);
    EXPECT_EQ(s01.cuts[1].number, 2u);
    ASSERT_EQ(s01.notes.size(), 1u);
    EXPECT_EQ(s01.notes[0].text, "二人が歩く");
    EXPECT_EQ(s01.notes[0].start, 289200);
    EXPECT_EQ(s01.notes[0].cut_index, 1u);

    EXPECT_EQ(p.warnings, Texts{"#se の位置が 0 より前になります（0 にします）: far.wav"});
    EXPECT_EQ(p.errors, (Texts{"S01-L008: at= の基準の台詞 S01-L009 が見つかりません", "S04: 台詞も #pause もないシーンです"}));
    EXPECT_EQ(p.end, 596400);
    EXPECT_EQ(p.end_samples(), 596400);
}

// Items written directly, for the rules one at a time.
struct Items {
    std::vector<ScriptItem> list;
    PauseSettings pauses;

    Items& line(std::uint32_t scene, std::uint32_t number, std::string role, std::string text,
                std::optional<double> overlap = std::nullopt, std::optional<LineRef> at = std::nullopt)
    {
        item::Dialogue d;
        d.id = LineId{scene, number};
        d.role = std::move(role);
        d.text = std::move(text);
        if (overlap || at) d.extras = item::DialogueExtras{.overlap = overlap, .at = at};
        list.emplace_back(std::move(d));
        return *this;
    }
    Items& add(ScriptItem item)
    {
        list.push_back(std::move(item));
        return *this;
    }

    Placement place(const TakeTable& takes = {}) const
    {
        std::vector<FlatItem> flat;
        for (const auto& item : list) flat.push_back(FlatItem{&item, &pauses, 0});
        return place_audio_timeline(flat, takes, 200);
    }
};

TEST(TimePlacement, EmptyScript)
{
    const Placement p = Items{}.place();
    EXPECT_TRUE(p.lines.empty() && p.scenes.empty() && p.events.empty() && p.warnings.empty() && p.errors.empty());
    EXPECT_EQ(p.end, 0);
    EXPECT_EQ(p.end_samples(), 0);
}

TEST(TimePlacement, WarningsAndErrorsOneAtATime)
{
    {
        // A line without an ID is left out; overlap on the first line.
        item::Dialogue unnumbered;
        unnumbered.role = "A";
        unnumbered.text = "x";
        const Placement p = Items{}.add(unnumbered).line(0, 1, "A", "あ", 10.0).line(0, 2, "A", "い", 0.0).place();
        EXPECT_EQ(p.warnings, Texts{"S00-L001: overlap が大きすぎて開始が 0 より前になります（0 にします）"});
        ASSERT_EQ(p.lines.size(), 2u);
        EXPECT_EQ(p.lines[0].start, 0);
        EXPECT_EQ(p.lines[0].item_index, 1u);
        EXPECT_EQ(p.lines[1].start, 9600); // overlap 0: right at the previous end
    }
    {
        const Placement p = Items{}
                                .line(1, 1, "A", "あい")
                                .line(1, 2, "A", "う", std::nullopt, LineRef{std::nullopt, 1, -1000})
                                .place({{{1, 1}, {false, TakeProblem::no_file, -5}}});
        EXPECT_EQ(p.errors, Texts{"台詞 S01-L001 の音声の長さが負です"});
        EXPECT_EQ(p.warnings, Texts{"S01-L002: at が大きすぎて開始が 0 より前になります（0 にします）"});
        EXPECT_EQ(p.lines[0].end, 0);
        EXPECT_EQ(p.lines[1].start, 0);
    }
    {
        const Placement p = Items{}
                                .add(item::Visual{"前", 1, false, VisualKind::image})
                                .add(item::Paragraph{std::nullopt, 5, 2, std::nullopt})
                                .add(item::Visual{"一", 3, false, VisualKind::image})
                                .add(item::Visual{"二", 4, true, std::nullopt})
                                .add(item::Visual{"三", 5, false, VisualKind::video})
                                .add(item::Pause{1000.0})
                                .line(5, 1, "A", "あ")
                                .add(item::Se{item::SeAnchor{item::SeAnchor::Edge::end, LineRef{7, 1, 0}}, "x.wav", 0, 6})
                                .add(item::Paragraph{std::nullopt, 6, 7, std::nullopt})
                                .add(item::Pause{-5.0})
                                .line(6, 1, "A", "い", std::nullopt, LineRef{5, 1, -1})
                                .place();
        EXPECT_EQ(p.warnings, Texts{"#visual が最初の #paragraph より前にあります（無視します）"});
        EXPECT_EQ(p.errors, (Texts{"S05-C01: #visual に image と video が混在しています",
                                   "#se の基準の台詞 S07-L001 が見つかりません: x.wav",
                                   "シーン S06 の開始(999ms)が、前のシーン S05 の開始(1000ms)より早くなっています"}));
        EXPECT_EQ(p.scenes[0].cuts[0].visual, (Visual{"一\n二\n三", VisualKind::image, true}));
        EXPECT_EQ(p.lines[1].start, 48000 - 48); // at= ignores the pause of its own scene
    }
}

TEST(TimePlacement, PositionsSaturate)
{
    const Placement p = Items{}
                            .add(item::Pause{1e300})
                            .line(1, 1, "A", "あ")
                            .add(item::Pause{1e300})
                            .place({{{1, 1}, {false, TakeProblem::no_file, Limits::max()}}});
    EXPECT_EQ(p.lines[0].start, Limits::max());
    EXPECT_EQ(p.lines[0].end, Limits::max());
    EXPECT_EQ(p.end, Limits::max());
    EXPECT_EQ(p.scenes[0].end, Limits::max());
}

} // namespace
} // namespace qrn
