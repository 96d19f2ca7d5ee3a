#include "qrn-timeline/fresh_timeline.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../qrn-timeline/sample_timeline.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

constexpr const char* SCRIPT = "@script\n花子: おはよう\n";
constexpr const char* MIX = "RIFF mix of the build";
constexpr const char* CHANGED = "台本が build の後に変更されています。build をやり直してください";
constexpr const char* OTHER_MIX = "full_dialogue.wav が timeline.json と別の build のものです。build をやり直してください";

std::string no_such_file() { return testing::missing_file_text(); }

// A valid timeline of the given length: one scene with one cut over all of it.
Timeline timeline_of_length(std::int64_t duration_ms)
{
    Timeline t = testing::sample_timeline();
    t.duration_ms = duration_ms;
    t.scenes = {{"S01", std::nullopt, 1, false, 0, duration_ms, {{"S01-C01", 0, duration_ms, std::nullopt}}, {}, {}}};
    t.takes.clear();
    t.lines.clear();
    t.events.clear();
    return t;
}

// A built script folder: the script, its mix and the timeline naming both.
struct Built {
    TempDir dir;
    fs::path script = dir / "台本.txt";
    fs::path timeline_file = dir / "timeline" / "timeline.json";
    fs::path mix = dir / "full_dialogue.wav";

    explicit Built(Timeline timeline = testing::sample_timeline())
    {
        write_file(script, SCRIPT);
        write_file(mix, MIX);
        fs::create_directory(dir / "timeline");
        timeline.script_sha256 = sha256_file(script).value();
        timeline.audio_sha256 = sha256_file(mix).value();
        write_file(timeline_file, timeline.to_json());
    }
};

struct Case {
    const char* name;
    std::function<void(Built&)> change;
    bool check_audio;
    std::function<std::string(const Built&)> error; // empty: it loads
    std::vector<std::string> warnings;
};

TEST(LoadFreshTimeline, EachTestInItsOrder)
{
    const auto edit_script = [](Built& b) { write_file(b.script, "@script\n花子: おはよう!\n"); };
    const auto other_mix = [](Built& b) { write_file(b.mix, "RIFF mix of another build"); };
    const auto error = [](std::string text) { return [text](const Built&) { return text; }; };
    const Case cases[] = {
        {"as built", [](Built&) {}, true, nullptr, {}},
        {"as built, no audio test", [](Built&) {}, false, nullptr, {}},
        {"script edited", edit_script, true, nullptr, {CHANGED}},
        {"script edited, no audio test", edit_script, false, nullptr, {CHANGED}},
        {"mix of another build", other_mix, true, error(OTHER_MIX), {}},
        {"mix of another build, no audio test", other_mix, false, nullptr, {}},
        {"script edited and mix of another build: the error alone",
         [&](Built& b) {
             edit_script(b);
             other_mix(b);
         },
         true, error(OTHER_MIX), {}},
        {"mix deleted", [](Built& b) { fs::remove(b.mix); }, true,
         [](const Built& b) { return path_to_utf8(b.mix) + " を読めません: " + no_such_file(); }, {}},
        {"mix deleted, no audio test", [](Built& b) { fs::remove(b.mix); }, false, nullptr, {}},
        {"timeline folder missing", [](Built& b) { fs::remove_all(b.dir / "timeline"); }, false,
         [](const Built& b) { return path_to_utf8(b.timeline_file) + " がありません。先に build を実行してください"; }, {}},
        {"timeline is a folder",
         [](Built& b) {
             fs::remove(b.timeline_file);
             fs::create_directory(b.timeline_file);
         },
         false, [](const Built& b) { return path_to_utf8(b.timeline_file) + " を読めません: " + testing::folder_as_file_text(); },
         {}},
        {"timeline not UTF-8", [](Built& b) { write_file(b.timeline_file, "{\"script\": \"\x82\xa0\"}"); }, false,
         [](const Built& b) { return path_to_utf8(b.timeline_file) + " を読めません: stream did not contain valid UTF-8"; },
         {}},
        {"timeline of another version", [](Built& b) { write_file(b.timeline_file, "{\"schema_version\": 2}"); },
         false, error("timeline.json の版が 2 です(3 が必要です)。build をやり直してください"), {}},
        {"timeline cut short", [](Built& b) { write_file(b.timeline_file, "{\"schema_version\": 3,"); }, false,
         error("timeline.json を読めません: EOF while parsing an object at line 1 column 22"), {}},
        // The script is digested after the timeline is read, before the mix.
        {"script gone", [](Built& b) { fs::remove(b.script); }, true,
         [](const Built& b) { return "台本を読めません: " + path_to_utf8(b.script) + ": " + no_such_file(); }, {}},
    };
    for (const Case& c : cases) {
        Built built;
        c.change(built);
        const auto loaded = load_fresh_timeline(built.script, c.check_audio);
        if (c.error) {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error().to_string(), c.error(built)) << c.name;
            continue;
        }
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->warnings, c.warnings) << c.name;
        EXPECT_EQ(loaded->timeline.cast, testing::sample_timeline().cast) << c.name;
    }
}

// A caller can tell a timeline that is not there from one that is broken.
TEST(LoadFreshTimeline, KindsTellWhatFailed)
{
    const struct {
        const char* name;
        std::function<void(Built&)> change;
        ErrorKind kind;
    } cases[] = {
        {"timeline missing", [](Built& b) { fs::remove(b.timeline_file); }, ErrorKind::NotFound},
        {"timeline is a folder",
         [](Built& b) {
             fs::remove(b.timeline_file);
             fs::create_directory(b.timeline_file);
         },
         ErrorKind::Io},
        {"timeline not UTF-8", [](Built& b) { write_file(b.timeline_file, "\x82\xa0"); }, ErrorKind::Format},
        {"timeline cut short", [](Built& b) { write_file(b.timeline_file, "{"); }, ErrorKind::Format},
        {"mix of another build", [](Built& b) { write_file(b.mix, "another mix"); }, ErrorKind::Invalid},
        {"script gone", [](Built& b) { fs::remove(b.script); }, ErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        Built built;
        c.change(built);
        const auto loaded = load_fresh_timeline(built.script, true);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().kind(), c.kind) << c.name << ": " << loaded.error().to_string();
    }
}

// The length is tested with the audio only, and only once the mix matched.
TEST(LoadFreshTimeline, LengthMustBePositiveAndAtMostADay)
{
    const struct {
        std::int64_t duration_ms;
        const char* error; // nullptr: it loads
    } cases[] = {
        {0, "台本の長さが 0 です(台詞も #pause もありません)"},
        {1, nullptr},
        {86'400'000, nullptr},
        {86'400'001, "台本の長さが 24 時間を超えています"},
        {std::numeric_limits<std::int64_t>::max(), "台本の長さが 24 時間を超えています"},
    };
    for (const auto& c : cases) {
        Built built(timeline_of_length(c.duration_ms));
        const auto with_audio = load_fresh_timeline(built.script, true);
        if (c.error) {
            ASSERT_FALSE(with_audio) << c.duration_ms;
            EXPECT_EQ(with_audio.error().to_string(), c.error);
        } else {
            ASSERT_TRUE(with_audio) << c.duration_ms << ": " << with_audio.error().to_string();
            EXPECT_EQ(with_audio->timeline.duration_ms, c.duration_ms);
        }
        EXPECT_TRUE(load_fresh_timeline(built.script, false)) << c.duration_ms;

        write_file(built.mix, "another mix");
        const auto other = load_fresh_timeline(built.script, true);
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error().to_string(), OTHER_MIX) << c.duration_ms;
    }
}

} // namespace
} // namespace qrn
