// `quorvane build` run as a user runs it: on the bundled example after
// `number` and a take for every line, and on a small folder made here. The
// outputs must agree with each other, read back with an independent reader,
// and a second build must find everything in its cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "build_support.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-timeline/timeline.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* SUMMARY_16 = "台詞 16 行(不足 0 行)を出力しました: .\n";

// The example folder, numbered, with a take for every line.
void prepare_demo(const TempDir& folder)
{
    fs::copy(fs::path(built::source_dir) / "examples" / "demo", folder.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_quorvane({"number", "台本.txt"}, folder.path()).exit_code, 0);
    const auto takes = run_process({built::demo_takes, "台本.txt", "voices"}, folder.path());
    ASSERT_EQ(takes.exit_code, 0) << takes.err;
}

std::string two_digits(std::int64_t v) { return fmt::format("{:02}", v); }

std::string srt_time(std::int64_t ms)
{
    return fmt::format("{}:{}:{},{:03}", two_digits(ms / 3'600'000), two_digits(ms / 60'000 % 60),
                       two_digits(ms / 1000 % 60), ms % 1000);
}

// The subtitles the timeline's lines call for: one cue per line in time
// order, equal starts in script order.
std::string srt_of(const Timeline& timeline)
{
    std::vector<const LineEntry*> lines;
    for (const LineEntry& line : timeline.lines) lines.push_back(&line);
    std::ranges::stable_sort(lines, {}, [](const LineEntry* l) { return l->start_ms; });
    std::string text;
    int number = 0;
    for (const LineEntry* line : lines)
        text += fmt::format("{}\n{} --> {}\n{}\n\n", ++number, srt_time(line->start_ms), srt_time(line->end_ms), line->text);
    return text;
}

// The FCPXML is well-formed for xmllint, lasts as long as the master, and
// every src names one of the stems.
void check_fcpxml(const TempDir& folder, std::int64_t frames)
{
    const fs::path project = folder / "timeline" / "timeline.fcpxml";
    const auto lint = run_process({"xmllint", "--noout", project.string()}, folder.path());
    EXPECT_EQ(lint.exit_code, 0) << lint.err;
    const std::string text = read_file(project);
    const std::string duration = fmt::format("duration=\"{}/30000s\"", (5 * frames + 7) / 8);
    std::size_t count = 0;
    for (std::size_t at = text.find(duration); at != std::string::npos; at = text.find(duration, at + 1)) ++count;
    EXPECT_EQ(count, 8u) << text; // three assets, the sequence, the gap, three clips

    std::set<fs::path> sources;
    for (const std::string& source : fcpxml_source_texts(text)) {
        const fs::path file = source;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        sources.insert(file);
    }
    EXPECT_EQ(sources, (std::set<fs::path>{fs::canonical(folder / "tracks" / "dialogue.wav"),
                                           fs::canonical(folder / "tracks" / "bgm.wav"),
                                           fs::canonical(folder / "tracks" / "se.wav")}));
}

// Everything the outputs say of each other.
void check_outputs_agree(const TempDir& folder, std::size_t lines)
{
    const std::int64_t frames = check_build_wavs(folder.path());
    auto timeline = Timeline::from_json(read_file(folder / "timeline" / "timeline.json"));
    ASSERT_TRUE(timeline) << timeline.error().to_string();
    EXPECT_EQ(timeline->duration_ms, (frames + 47) / 48);
    EXPECT_EQ(timeline->audio_sha256, *sha256_file(folder / "full_dialogue.wav"));
    EXPECT_EQ(timeline->script_sha256, sha256_hex(read_file(folder / "台本.txt")));
    EXPECT_EQ(timeline->script, "台本.txt");
    EXPECT_EQ(timeline->lines.size(), lines);
    for (const LineEntry& line : timeline->lines) {
        EXPECT_LE(line.end_ms, timeline->duration_ms) << line.id;
        EXPECT_LT(line.start_ms, line.end_ms) << line.id;
    }
    EXPECT_EQ(read_file(folder / "timeline" / "subtitles.srt"), srt_of(*timeline));
    check_fcpxml(folder, frames);
}

TEST(Build, BundledExampleBuildsOutputsThatAgree)
{
    TempDir folder;
    prepare_demo(folder);
    const auto result = build(folder, {"--config", "quorvane.toml"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("基準ゲイン(較正値): 0.")) << result.out;
    EXPECT_TRUE(result.out.ends_with(SUMMARY_16)) << result.out;
    check_outputs_agree(folder, 16);
    // What the Windows program's build of the example is held to as well.
    const fs::path fixtures = built::fixtures;
    EXPECT_EQ(read_file(folder / "timeline" / "subtitles.srt"), read_file(fixtures / "demo_build" / "subtitles.srt"));
    EXPECT_EQ(read_file(folder / "timeline" / "timeline.json"),
              demo_timeline_fixture(fixtures / "demo_build" / "timeline.json", *sha256_file(folder / "full_dialogue.wav")));

    auto timeline = Timeline::from_json(read_file(folder / "timeline" / "timeline.json"));
    ASSERT_TRUE(timeline);
    for (const LineEntry& line : timeline->lines) {
        EXPECT_FALSE(line.missing) << line.id;
        ASSERT_TRUE(line.norm_gain_db) << line.id;
        EXPECT_FALSE(*line.norm_clamped) << line.id;
    }
    const std::string log = read_file(folder / "Process.log");
    EXPECT_TRUE(log.starts_with("== build ")) << log;
    EXPECT_NE(log.find("[INFO] 台詞 16 行(不足 0 行)を出力しました: .\n"), std::string::npos) << log;
}

TEST(Build, SecondBuildFindsEverythingCachedAndWritesTheSameBytes)
{
    TempDir folder;
    prepare_demo(folder);
    ASSERT_EQ(build(folder).exit_code, 0);
    const auto outputs = build_outputs(folder);
    const auto cache = file_identities(folder / "work");
    const std::string record = read_file(folder / "work" / "cache.json");
    EXPECT_EQ(cache.size(), 16u * 2 + 1) << "a resampled take and a finished line per line, and cache.json";

    const auto again = build(folder);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(build_outputs(folder), outputs);
    EXPECT_EQ(read_file(folder / "work" / "cache.json"), record);
    // No cached file was made again: each is still the file the first build wrote.
    auto now = file_identities(folder / "work");
    now.erase("cache.json");
    auto before = cache;
    before.erase("cache.json");
    EXPECT_EQ(now, before);

    // --no-cache makes every file again, to the same bytes.
    EXPECT_EQ(build(folder, {"--no-cache"}).exit_code, 0);
    EXPECT_EQ(build_outputs(folder), outputs);
    for (const auto& [name, identity] : before) EXPECT_NE(file_identities(folder / "work")[name], identity) << name;
}

TEST(Build, AChangedTakeOrLineRemakesOnlyWhatItTouches)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    ASSERT_EQ(build(folder).exit_code, 0);
    const auto first = file_identities(folder / "work");
    const std::string srt = read_file(folder / "timeline" / "subtitles.srt");

    // A new recording of line 2: its two cached files are made again, nothing else.
    write_file(folder / "voices" / "S01_L002.wav", tone_take(1.1, 330.0));
    ASSERT_EQ(build(folder).exit_code, 0);
    const auto second = file_identities(folder / "work");
    std::set<std::string> changed;
    for (const auto& [name, identity] : second)
        if (first.at(name) != identity) changed.insert(name);
    EXPECT_EQ(changed, (std::set<std::string>{"cache.json", "resampled/S01_L002.wav", "lines/S01-L002.wav"}));
    check_outputs_agree(folder, 3);
    EXPECT_NE(read_file(folder / "timeline" / "subtitles.srt"), srt);

    // A line's text changed in the script: no cached file is made again.
    std::string script = read_file(folder / "台本.txt");
    script.replace(script.find("三行目"), std::string("三行目").size(), "最後の行");
    write_file(folder / "台本.txt", script);
    ASSERT_EQ(build(folder).exit_code, 0);
    auto third = file_identities(folder / "work");
    third.erase("cache.json");
    auto kept = second;
    kept.erase("cache.json");
    EXPECT_EQ(third, kept);
    EXPECT_NE(read_file(folder / "timeline" / "subtitles.srt").find("最後の行です。"), std::string::npos);
    check_outputs_agree(folder, 3);
}

// A script of more than 64 MiB builds as `number` reads it. Its head is a
// hole of the file (free text of NUL bytes before any section), so the
// file takes no room on the disk.
TEST(Build, AScriptOfMoreThan64MiBBuilds)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    const fs::path script = folder / "台本.txt";
    const std::uintmax_t padding = (64u << 20) + (1u << 20);
    fs::resize_file(script, 0);
    fs::resize_file(script, padding);
    {
        std::ofstream out(script, std::ios::binary | std::ios::app);
        out << "\n" << SMALL_SCRIPT;
    }
    ASSERT_GT(fs::file_size(script), 64u << 20);
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with("台詞 3 行(不足 0 行)を出力しました: .\n")) << result.out;
    EXPECT_EQ(build_outputs(folder).size(), 7u);
}

// The member `field` of the record of `rel` in cache.json, given `value`.
std::string with_norm_field(std::string record, std::string_view rel, std::string_view field, std::string_view value)
{
    const std::size_t entry = record.find(fmt::format("\"{}\": {{", rel));
    const std::string name = fmt::format("\"{}\": ", field);
    const std::size_t at = record.find(name, entry);
    if (entry == std::string::npos || at == std::string::npos) return record;
    const std::size_t from = at + name.size();
    record.replace(from, record.find_first_of(",\n", from) - from, value);
    return record;
}

// A cache.json whose record of a finished line was edited by hand (its key
// and digest still right) makes that line again; the build ends as the
// first one did.
TEST(Build, ACachedLineWithAnEditedRecordIsMadeAgain)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    ASSERT_EQ(build(folder).exit_code, 0);
    const auto outputs = build_outputs(folder);
    const std::string record = read_file(folder / "work" / "cache.json");
    const struct {
        const char* field;
        const char* value;
    } edits[] = {{"src_end", "4800000000"}, {"src_start", "9999999"}, {"norm_gain_db", "1e300"}, {"measure_end", "1"}};
    for (const auto& edit : edits) {
        const std::string edited = with_norm_field(record, "lines/S01-L002.wav", edit.field, edit.value);
        ASSERT_NE(edited, record) << edit.field;
        write_file(folder / "work" / "cache.json", edited);
        const auto kept = file_identities(folder / "work");
        const auto result = build(folder);
        EXPECT_EQ(result.exit_code, 0) << edit.field << ": " << result.err;
        EXPECT_EQ(result.err, "") << edit.field;
        EXPECT_EQ(build_outputs(folder), outputs) << edit.field;
        EXPECT_EQ(read_file(folder / "work" / "cache.json"), record) << edit.field;
        const auto now = file_identities(folder / "work");
        EXPECT_NE(now.at("lines/S01-L002.wav"), kept.at("lines/S01-L002.wav")) << edit.field;
        EXPECT_EQ(now.at("lines/S01-L001.wav"), kept.at("lines/S01-L001.wav")) << edit.field;
    }
}

} // namespace
} // namespace qrn::testing
