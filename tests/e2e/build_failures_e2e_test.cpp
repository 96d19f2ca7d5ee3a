// `quorvane build` when something is missing or wrong: what the user sees,
// the exit code, what Process.log says, and that a failed build leaves no
// output of its own behind.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "build_support.hpp"
#include "platform/read_file.hpp"
#include "qrn-cli/lock.hpp"
#include "qrn-timeline/timeline.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* CLOSING = "[ERROR] 出力していません\n";

bool has_outputs(const TempDir& folder) { return !build_outputs(folder).empty(); }

TEST(BuildRuns, CleanBuildExitsZeroAndLogsOnlyInformation)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string summary = "台詞 3 行(不足 0 行)を出力しました: .\n";
    ASSERT_TRUE(result.out.ends_with(summary)) << result.out;
    const std::string gain_line = result.out.substr(0, result.out.size() - summary.size());
    EXPECT_TRUE(gain_line.starts_with("基準ゲイン(較正値): 0.") && gain_line.size() == std::string("基準ゲイン(較正値): 0.0000\n").size())
        << gain_line;
    const std::string log = read_file(folder / "Process.log");
    EXPECT_TRUE(log.ends_with("[INFO] " + gain_line + "[INFO] " + summary)) << log;
}

TEST(BuildRuns, AMissingTakeIsSilenceAndAWarning)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L003.wav"});
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "[WARN] S01-L002: 不足(no_file)。仮の無音を置きます: 収録ファイルがありません\n");
    EXPECT_TRUE(result.out.ends_with("台詞 3 行(不足 1 行)を出力しました: .\n")) << result.out;
    auto timeline = Timeline::from_json(read_file(folder / "timeline" / "timeline.json"));
    ASSERT_TRUE(timeline) << timeline.error().to_string();
    const LineEntry& line = timeline->lines.at(1);
    EXPECT_EQ(line.id, "S01-L002");
    EXPECT_TRUE(line.missing);
    EXPECT_EQ(line.reason, Reason::no_file);
    // The placeholder: 200 ms for each of the text's six characters.
    EXPECT_EQ(line.end_ms - line.start_ms, 1200);
    EXPECT_EQ(build_outputs(folder).size(), 7u);
}

// A take whose header shows it to last more than an hour once at 48 kHz
// (216 KB of 16-bit samples at 30 Hz) is never converted: its line gets the
// placeholder, and nothing of it is cached.
TEST(BuildRuns, ATakePastTheHourIsAPlaceholderWithoutBeingConverted)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L003.wav"});
    const auto slow = test::wav_bytes({.rate = 30, .data = test::int_samples(std::vector<std::int32_t>(108'001, 3000), 2)});
    write_file(folder / "voices" / "S01_L002.wav", std::string(slow.begin(), slow.end()));
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "[WARN] S01-L002: 形式が不正です: S01_L002.wav: 音声が長すぎます（3600.04 秒、上限 1 時間）\n"
                          "[WARN] S01-L002: 不足(bad_format)。仮の無音を置きます: 収録ファイルを使えません\n");
    EXPECT_TRUE(result.out.ends_with("台詞 3 行(不足 1 行)を出力しました: .\n")) << result.out;
    EXPECT_EQ(build_outputs(folder).size(), 7u);
    auto timeline = Timeline::from_json(read_file(folder / "timeline" / "timeline.json"));
    ASSERT_TRUE(timeline) << timeline.error().to_string();
    EXPECT_TRUE(timeline->lines.at(1).missing);
    EXPECT_EQ(timeline->lines.at(1).reason, Reason::bad_format);
    EXPECT_EQ(entry_names(folder / "work" / "resampled"), (std::set<std::string>{"S01_L001.wav", "S01_L003.wav"}));
    EXPECT_EQ(read_file(folder / "work" / "cache.json").find("S01_L002"), std::string::npos);
    EXPECT_EQ(entry_names(folder / "work" / "lines"), (std::set<std::string>{"S01-L001.wav", "S01-L003.wav"}));
}

struct StopCase {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    std::vector<std::string> extra;
    std::string err;
    bool logged; // the run log was open: Process.log holds the error
};

TEST(BuildRuns, StopsWithExitCodeTwoAndLeavesNoOutput)
{
    const std::string voices_missing =
        "[ERROR] 収録フォルダがありません: ./voices(台本と同じ場所に voices フォルダを作るか、--voice-dir で指定してください)\n";
    const StopCase cases[] = {
        {"script is a folder", [](const TempDir& f) { fs::remove(f / "台本.txt"); fs::create_directory(f / "台本.txt"); },
         {}, std::string("[ERROR] 台本を読めません: 台本.txt\n") + CLOSING, false},
        {"script is a link", [](const TempDir& f) { fs::rename(f / "台本.txt", f / "real.txt"); fs::create_symlink("real.txt", f / "台本.txt"); },
         {}, std::string("[ERROR] 台本がリンク(シンボリックリンク)です。実体のファイルを指定してください: 台本.txt\n") + CLOSING, false},
        {"three range problems", [](const TempDir& f) {
             std::string config = read_file(fs::path(built::source_dir) / "examples" / "demo" / "quorvane.toml");
             for (auto [from, to] : {std::pair{"sample_rate = 48000 ", "sample_rate = 44100 "},
                                     std::pair{"master_ceiling_db = -1.0", "master_ceiling_db = 3.0"},
                                     std::pair{"target_lufs = -17.3", "target_lufs = 5.0"}})
                 config.replace(config.find(from), std::string(from).size(), to);
             write_file(f / "bad.toml", config); },
         {"--config", "bad.toml"},
         std::string("[ERROR] [normalize] target_lufs は -40〜-10 の範囲で指定してください: 5\n"
                     "[ERROR] [mix] master_ceiling_db は -6〜0 の範囲で指定してください: 3\n"
                     "[ERROR] [audio] sample_rate は 48000 固定です: 44100\n") + CLOSING, false},
        {"configuration file missing", [](const TempDir&) {}, {"--config", "none.toml"},
         "[ERROR] 設定ファイルを読めません: none.toml: " + os_message(std::errc::no_such_file_or_directory) + "\n", false},
        {"script errors, the reading's before the check's", [](const TempDir& f) {
             write_file(f / "台本.txt", std::string(SMALL_SCRIPT) + "[S01-L001] 語り: 同じ番号。\n謎: 未定義の役\n"); },
         {}, std::string("[ERROR] 15 行目: キャスト「謎」が未定義です\n[ERROR] 14 行目: 台詞ID S01-L001 が重複しています（10 行目と同じ）\n") + CLOSING, false},
        {"output.mp4 is a folder", [](const TempDir& f) { fs::create_directory(f / "output.mp4"); }, {},
         std::string("[ERROR] 古い output.mp4 を output.stale.mp4 に改名できません: output.mp4 がファイルではありません\n") + CLOSING, false},
        {"no voices folder", [](const TempDir& f) { fs::remove_all(f / "voices"); }, {}, voices_missing, true},
        {"voices is a file", [](const TempDir& f) { fs::remove_all(f / "voices"); write_file(f / "voices", ""); }, {},
         voices_missing, true},
        {"--voice-dir names nothing", [](const TempDir&) {}, {"--voice-dir", "nowhere"},
         "[ERROR] 収録フォルダがありません: nowhere\n", true},
        {"--voice-dir names a file", [](const TempDir& f) { write_file(f / "takes.txt", ""); }, {"--voice-dir", "takes.txt"},
         "[ERROR] 収録フォルダを読めません: takes.txt: " + os_message(std::errc::not_a_directory) + "\n", true},
    };
    for (const StopCase& c : cases) {
        TempDir folder;
        write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
        c.arrange(folder);
        const auto result = build(folder, c.extra);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_FALSE(has_outputs(folder)) << c.name;
        EXPECT_FALSE(fs::exists(folder / "tracks")) << c.name;
        EXPECT_FALSE(fs::exists(folder / "timeline")) << c.name;
        const bool logged = fs::exists(folder / "Process.log");
        EXPECT_EQ(logged, c.logged) << c.name;
        if (logged) {
            EXPECT_TRUE(read_file(folder / "Process.log").ends_with(c.err)) << c.name;
        }
    }
}

TEST(BuildRuns, APlacementErrorRemovesThePreviousOutputsAndKeepsTheCache)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    ASSERT_EQ(build(folder).exit_code, 0);
    ASSERT_TRUE(has_outputs(folder));

    // A second scene pulled before the first by a huge overlap.
    write_file(folder / "voices" / "S02_L001.wav", tone_take(0.5, 500.0));
    std::string script = std::string(SMALL_SCRIPT) + "@scene 廊下\n@script\n#paragraph[S02] つぎ\n[S02-L001] 灯子(overlap=100000): 四行目。\n";
    script.insert(script.find("[S01-L001]"), "#pause 2000\n");
    write_file(folder / "台本.txt", script);
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, std::string("[WARN] S02-L001: overlap が大きすぎて開始が 0 より前になります（0 にします）\n"
                                      "[ERROR] シーン S02 の開始(0ms)が、前のシーン S01 の開始(2000ms)より早くなっています\n") +
                              CLOSING);
    EXPECT_FALSE(has_outputs(folder));
    EXPECT_FALSE(fs::exists(folder / "tracks"));
    EXPECT_FALSE(fs::exists(folder / "timeline"));
    // The lines prepared in this run stay cached.
    EXPECT_TRUE(fs::exists(folder / "work" / "lines" / "S02-L001.wav"));
}

TEST(BuildRuns, AFailedLogWriteAtTheEndUndoesEveryOutput)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    fs::create_directory(folder / "tracks");
    write_file(folder / "tracks" / "S01_C01.png", "material");
    // Every file the build writes stays below the limit; the log is past it.
    write_file(folder / "Process.log", std::string(20'000'000, 'x') + "\n");
    const auto result = run_process({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=$0 \"$@\"", "16000000", built::quorvane,
                                     "build", "台本.txt"},
                                    folder.path());
    const std::string log_error = "[ERROR] Process.log に書き込めません: " + os_message(std::errc::file_too_large) + "\n";
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, log_error);
    EXPECT_FALSE(has_outputs(folder));
    EXPECT_FALSE(fs::exists(folder / "timeline"));
    EXPECT_EQ(entry_names(folder / "tracks"), (std::set<std::string>{"S01_C01.png"}));
    EXPECT_EQ(fs::file_size(folder / "Process.log"), 20'000'001u);
}

TEST(BuildRuns, TheOldVideoMakesWayForTheNewBuild)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    write_file(folder / "output.mp4", "new video");
    write_file(folder / "output.stale.mp4", "older video");
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("古い output.mp4 を output.stale.mp4 に改名しました\n")) << result.out;
    EXPECT_FALSE(fs::exists(folder / "output.mp4"));
    EXPECT_EQ(read_file(folder / "output.stale.mp4"), "new video");
}

TEST(BuildRuns, ASecondRunInTheSameFolderIsTurnedAway)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    // Held by this process, another run as far as the build can tell, for
    // as long as the test needs it.
    const auto held = acquire_run_lock(folder.path());
    ASSERT_TRUE(held);
    const auto result = build(folder);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, std::string("[ERROR] 別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): .\n") + CLOSING);
    EXPECT_FALSE(fs::exists(folder / "Process.log"));
}

} // namespace
} // namespace qrn::testing
