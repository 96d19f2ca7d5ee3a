// `quorvane prompts` run as a user runs it, in a script folder that a build
// left behind: the timeline, the script it was built from, and tracks/ with
// the materials made so far.

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include "../support/fixtures.hpp"
#include "platform/read_file.hpp"
#include "process.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-cli/lock.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-timeline/timeline.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* SCRIPT = "@cast\n"
                               "花子:ずんだもん\n"
                               "太郎:四国めたん\n"
                               "先生:春日部つむぎ\n"
                               "\n"
                               "@scene 教室の朝\n"
                               "@script\n"
                               "#paragraph[S01] 教室の朝\n"
                               "[S01-L001] 花子: おはよう\n";
constexpr const char* LOCK = ".quorvane.lock";
constexpr const char* NO_VISUAL_WARNING = "[WARN] S01-C03: #visual がありません(prompts/S01.md に「なし」と書きました)\n";
constexpr const char* NOTES = "tracks/ の確認事項: S01-C03: 素材が複数あります(S01_C03.png、s01_c03.JPG)\n"
                              "tracks/ の確認事項: S03-C02: 素材 S03_C02.webm はリンクです(受け付けません)\n";
constexpr const char* GOLDEN_NAMES[] = {"S01.md", "S02.md", "S03.md", "index.md"};

LineEntry missing_line(std::string id, std::string cast, std::int64_t start, std::int64_t end)
{
    LineEntry line;
    line.scene = id.substr(0, 3);
    line.take = id.substr(0, 3) + "_" + id.substr(4);
    line.id = std::move(id);
    line.cast = std::move(cast);
    line.text = "……";
    line.start_ms = start;
    line.end_ms = end;
    line.missing = true;
    line.reason = Reason::no_file;
    return line;
}

// What a build of the project wrote: four scenes, the last one silent and of
// no length, the third with a cut of no length, lines whose takes are missing.
Timeline project_timeline()
{
    Timeline t;
    t.script = "台本.txt";
    t.duration_ms = 12000;
    t.normalize.target_lufs = -17.3;
    t.cast = {{"花子", "ずんだもん", "赤い傘\n   \n  制服  "}, {"太郎", "四国めたん", std::nullopt},
              {"先生", "春日部つむぎ", "眼鏡、白衣"}};
    t.scenes = {
        {"S01", "教室の朝", 1, false, 0, 6000,
         {{"S01-C01", 0, 2000, Visual{"黒板の前に立つ先生", VisualKind::image, false}},
          {"S01-C02", 2000, 4000, Visual{"窓の外で桜が散る", VisualKind::video, true}},
          {"S01-C03", 4000, 6000, std::nullopt}},
         {{"S01-N01", "チャイムが鳴る", 0, 1000}},
         std::nullopt},
        {"S02", "  ", 2, false, 6000, 9000,
         {{"S02-C01", 6000, 9000, Visual{"```\nprint(\"hi\")\n```\nと書かれた画面", std::nullopt, false}}},
         {},
         std::nullopt},
        {"S03", "放課後", 3, false, 9000, 12000,
         {{"S03-C01", 9000, 9000, std::nullopt}, {"S03-C02", 9000, 12000, Visual{"夕焼けの校庭", std::nullopt, true}}},
         {},
         "subtitle"},
        {"S04", "余韻", 4, true, 12000, 12000, {{"S04-C01", 12000, 12000, Visual{"暗転", VisualKind::image, false}}}, {},
         std::nullopt},
    };
    t.lines = {missing_line("S01-L001", "花子", 0, 1500),    missing_line("S01-L002", "先生", 1500, 2000),
               missing_line("S01-L003", "太郎", 2000, 3500), missing_line("S01-L004", "花子", 3500, 4500),
               missing_line("S02-L001", "先生", 6000, 8000), missing_line("S03-L001", "太郎", 9000, 11000)};
    for (const LineEntry& line : t.lines)
        t.takes.push_back({line.take, {std::nullopt}, {}, std::nullopt, true, Reason::no_file});
    return t;
}

void write_built(const fs::path& folder, Timeline timeline = project_timeline())
{
    fs::create_directories(folder / "timeline");
    write_file(folder / "台本.txt", SCRIPT);
    write_file(folder / "full_dialogue.wav", "RIFF");
    timeline.script_sha256 = sha256_file(folder / "台本.txt").value();
    timeline.audio_sha256 = sha256_file(folder / "full_dialogue.wav").value();
    write_file(folder / "timeline" / "timeline.json", timeline.to_json());
}

// Materials made so far, and what does not count as one.
void write_tracks(const fs::path& folder)
{
    const fs::path tracks = folder / "tracks";
    fs::create_directories(tracks);
    write_file(tracks / "S01.png", "png");
    fs::create_directory(tracks / "S01_C02.mp4"); // a folder is no material
    write_file(tracks / "S01_C03.png", "png");
    write_file(tracks / "s01_c03.JPG", "jpg");
    write_file(tracks / "S02.MOV", "mov");
    fs::create_symlink("S02.MOV", tracks / "S03_C02.webm");
    write_file(tracks / "S04.png", "png");
    write_file(tracks / "readme.txt", "素材の置き場");
}

std::string golden(const std::string& name) { return read_fixture("prompts/" + name); }

std::string config_with_style(const std::string& style)
{
    std::string text(builtin_config_text());
    const std::string builtin_style = "style = \"\"";
    text.replace(text.find(builtin_style), builtin_style.size(), "style = \"" + style + "\"");
    return text;
}

// The log's lines of the last run, its header's time left out.
std::string last_run_of_log(const fs::path& folder)
{
    const std::string log = read_file(folder / "Process.log");
    const auto header = log.rfind("== prompts ");
    if (header == std::string::npos) return "no header in: " + log;
    const auto end_of_header = log.find("(UTC) ==\n", header);
    return log.substr(end_of_header + 9);
}

ProcessResult prompts(const fs::path& cwd, std::vector<std::string> args = {"台本.txt"})
{
    args.insert(args.begin(), "prompts");
    return run_quorvane(args, cwd);
}

TEST(Prompts, SceneFilesAndIndexMatchTheGoldensAndStaleFilesGo)
{
    TempDir folder;
    write_built(folder.path());
    write_tracks(folder.path());
    write_file(folder / "設定.toml", config_with_style("  アニメ調、やわらかい光  "));
    const fs::path dir = folder / "prompts";
    fs::create_directories(dir / "S09.md");
    for (const char* name : {"S04.md", "S99.md", "index.md", "notes.md", "s01.md", "S01a.md", "S.md", "S01.md.bak"})
        write_file(dir / name, "earlier run");
    write_file(folder / "keep.txt", "keep");
    fs::create_symlink("../keep.txt", dir / "S98.md");

    const auto result = prompts(folder.path(), {"台本.txt", "--config", "設定.toml"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, std::string(NOTES) + "prompts/ に 4 個のファイルを書きました\n");
    EXPECT_EQ(result.err, NO_VISUAL_WARNING);
    for (const char* name : GOLDEN_NAMES) EXPECT_EQ(read_file(dir / name), golden(name)) << name;
    // Gone: the file of the scene without length, an old scene's file and a link.
    EXPECT_EQ(entry_names(dir), (std::set<std::string>{"S01.md", "S02.md", "S03.md", "index.md", "S09.md", "notes.md",
                                                       "s01.md", "S01a.md", "S.md", "S01.md.bak"}));
    EXPECT_EQ(read_file(folder / "keep.txt"), "keep");
    EXPECT_EQ(last_run_of_log(folder.path()),
              "[INFO] tracks/ の確認事項: S01-C03: 素材が複数あります(S01_C03.png、s01_c03.JPG)\n"
              "[INFO] tracks/ の確認事項: S03-C02: 素材 S03_C02.webm はリンクです(受け付けません)\n"
              "[WARN] S01-C03: #visual がありません(prompts/S01.md に「なし」と書きました)\n"
              "[INFO] prompts/ に 4 個のファイルを書きました\n");

    // Nothing changed: the same bytes again, nothing removed.
    const auto again = prompts(folder.path(), {"台本.txt", "--config", "設定.toml"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.out, result.out);
    for (const char* name : GOLDEN_NAMES) EXPECT_EQ(read_file(dir / name), golden(name)) << name;
    EXPECT_EQ(entry_names(dir).size(), 10u);
    const std::string log = read_file(folder / "Process.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10);
}

// Every cut with a #visual and an unchanged script: no warning.
TEST(Prompts, CleanRunFromAnotherFolderExitsWithZero)
{
    TempDir cwd;
    const fs::path folder = cwd / "第1話 作品";
    Timeline timeline = project_timeline();
    timeline.scenes[0].cuts[2].visual = Visual{"黒板に日付", VisualKind::image, false};
    write_built(folder, timeline);

    const auto result = prompts(cwd.path(), {"第1話 作品/台本.txt"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "prompts/ に 4 個のファイルを書きました\n");
    EXPECT_EQ(entry_names(folder / "prompts"), (std::set<std::string>{"S01.md", "S02.md", "S03.md", "index.md"}));
    // The built-in configuration: no style line, the suffix last.
    EXPECT_NE(read_file(folder / "prompts" / "S01.md")
                  .find("```text\n教室の朝\n黒板に日付\n登場人物:\n- 花子: 赤い傘 制服\n縦横比 16:9。画像の中に文字・吹き出しを入れない。\n```\n"),
              std::string::npos);
    EXPECT_EQ(entry_names(cwd.path()), std::set<std::string>{"第1話 作品"});
}

TEST(Prompts, ScriptChangedSinceTheBuildWarnsAndWritesEverything)
{
    TempDir folder;
    write_built(folder.path());
    write_file(folder / "台本.txt", std::string(SCRIPT) + "[S01-L002] 先生: 席について\n");
    const auto result = prompts(folder.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, std::string("[WARN] 台本が build の後に変更されています。build をやり直してください\n") +
                              NO_VISUAL_WARNING);
    EXPECT_EQ(entry_names(folder / "prompts"), (std::set<std::string>{"S01.md", "S02.md", "S03.md", "index.md"}));
}

struct FailureCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    std::function<std::string(const fs::path&)> err; // everything on standard error
    bool logged;                                     // the run's log holds the same lines
    std::set<std::string> prompts_after;             // the prompts folder's entries; {"-"} when it is absent
};

void make_fifo(const fs::path& path)
{
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(Prompts, FailuresStopWithTwoAsTheTableSays)
{
    const auto fixed = [](std::string text) { return [text](const fs::path&) { return text; }; };
    const std::string closing = "[ERROR] 出力していません\n";
    const std::set<std::string> absent{"-"};
    const FailureCase cases[] = {
        {"reserved script name", [](const fs::path& f) { write_file(f / "prompts", SCRIPT); }, {"prompts"},
         fixed("[ERROR] 台本のファイル名 prompts は出力ファイルと同じ名前です。台本の名前を変えてください\n" + closing),
         false, absent},
        {"script is a link", [](const fs::path& f) { fs::create_symlink("台本.txt", f / "link.txt"); }, {"link.txt"},
         fixed("[ERROR] 台本がリンク(シンボリックリンク)です。実体のファイルを指定してください: link.txt\n" + closing),
         false, absent},
        {"missing script", [](const fs::path&) {}, {"無い.txt"}, fixed("[ERROR] 台本を読めません: 無い.txt\n" + closing),
         false, absent},
        {"missing configuration file", [](const fs::path&) {}, {"台本.txt", "--config", "なし.toml"},
         fixed("[ERROR] 設定ファイルを読めません: なし.toml: " + os_message(std::errc::no_such_file_or_directory) +
               "\n" + closing),
         false, absent},
        {"configuration values",
         [](const fs::path& f) {
             std::string text(builtin_config_text());
             text.replace(text.find("sample_rate = 48000"), 19, "sample_rate = 44100");
             text.replace(text.find("sound_speed = 340.0"), 19, "sound_speed = -1.0");
             write_file(f / "設定.toml", text);
         },
         {"台本.txt", "--config", "設定.toml"},
         fixed("[ERROR] [audio] sample_rate は 48000 固定です: 44100\n"
               "[ERROR] [audio] sound_speed は 0 より大きい有限の値で指定してください: -1\n" +
               closing),
         false, absent},
        {"Process.log is a link",
         [](const fs::path& f) {
             write_file(f / "keep.txt", "keep");
             fs::create_symlink("keep.txt", f / "Process.log");
         },
         {"台本.txt"}, fixed("[ERROR] リンク(シンボリックリンク)なので開きません\n"), false, absent},
        {"no timeline", [](const fs::path& f) { fs::remove_all(f / "timeline"); }, {"台本.txt"},
         fixed("[ERROR] ./timeline/timeline.json がありません。先に build を実行してください\n"), true, absent},
        {"timeline of an older version",
         [](const fs::path& f) { write_file(f / "timeline" / "timeline.json", "{\"schema_version\": 2}"); },
         {"台本.txt"}, fixed("[ERROR] timeline.json の版が 2 です(3 が必要です)。build をやり直してください\n"), true,
         absent},
        {"prompts is a file", [](const fs::path& f) { write_file(f / "prompts", "x"); }, {"台本.txt"},
         fixed("[ERROR] 台本フォルダに prompts という名前のファイルがあります\n"), true, absent},
        {"prompts is a link",
         [](const fs::path& f) {
             fs::create_directory(f / "elsewhere");
             fs::create_directory_symlink("elsewhere", f / "prompts");
         },
         {"台本.txt"},
         [](const fs::path& f) {
             return "[ERROR] " + (fs::canonical(f) / "prompts").string() +
                    " はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください\n";
         },
         true, absent},
        // Nothing the run reads or opens may be a FIFO or a device: it is
        // refused at once instead of waiting or reading without end.
        {"timeline is a FIFO", [](const fs::path& f) { make_fifo(f / "timeline" / "timeline.json"); }, {"台本.txt"},
         fixed("[ERROR] ./timeline/timeline.json を読めません: 通常のファイルではありません\n"), true, absent},
        {"timeline leads to a device",
         [](const fs::path& f) {
             fs::remove(f / "timeline" / "timeline.json");
             fs::create_symlink("/dev/zero", f / "timeline" / "timeline.json");
         },
         {"台本.txt"}, fixed("[ERROR] ./timeline/timeline.json を読めません: 通常のファイルではありません\n"), true, absent},
        {"script is a FIFO",
         [](const fs::path& f) {
             fs::remove(f / "台本.txt");
             make_fifo(f / "台本.txt");
         },
         {"台本.txt"}, fixed("[ERROR] 台本を読めません: 台本.txt: 通常のファイルではありません\n"), true, absent},
        {"configuration is a FIFO", [](const fs::path& f) { make_fifo(f / "設定.toml"); },
         {"台本.txt", "--config", "設定.toml"},
         fixed("[ERROR] 設定ファイルを読めません: 設定.toml: 通常のファイルではありません\n" + closing), false, absent},
        {"configuration is a device", [](const fs::path&) {}, {"台本.txt", "--config", "/dev/zero"},
         fixed("[ERROR] 設定ファイルを読めません: /dev/zero: 通常のファイルではありません\n" + closing), false, absent},
        {"Process.log is a FIFO", [](const fs::path& f) { make_fifo(f / "Process.log"); }, {"台本.txt"},
         fixed("[ERROR] 通常のファイルではありません\n"), false, absent},
        {"lock file is a FIFO", [](const fs::path& f) { make_fifo(f / LOCK); }, {"台本.txt"},
         fixed("[ERROR] ロックファイルを開けません: ./.quorvane.lock: 通常のファイルではありません\n" + closing), false,
         absent},
        // A link planted as the lock file is not followed: nothing is made where it points.
        {"lock file is a dangling link", [](const fs::path& f) { fs::create_symlink("made-by-the-lock", f / LOCK); },
         {"台本.txt"},
         fixed("[ERROR] ロックファイルを開けません: ./.quorvane.lock: リンク(シンボリックリンク)なので開きません\n" +
               closing),
         false, absent},
        {"a prompt file cannot be written",
         [](const fs::path& f) { fs::create_directories(f / "prompts" / "index.md"); }, {"台本.txt"},
         fixed(std::string(NO_VISUAL_WARNING) + "[ERROR] prompts/index.md を書けません: " +
               os_message(std::errc::is_a_directory) + "\n"),
         true, {"S01.md", "S02.md", "S03.md", "index.md"}},
    };

    for (const FailureCase& c : cases) {
        TempDir folder;
        write_built(folder.path());
        c.prepare(folder.path());
        const auto result = prompts(folder.path(), c.args);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err(folder.path())) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        if (c.logged) {
            EXPECT_EQ(last_run_of_log(folder.path()), result.err) << c.name;
        } else {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(folder / "Process.log"))) << c.name;
        }
        if (c.prompts_after == absent) {
            EXPECT_TRUE(!fs::exists(folder / "prompts") || !fs::is_directory(fs::symlink_status(folder / "prompts")))
                << c.name;
        } else {
            EXPECT_EQ(entry_names(folder / "prompts"), c.prompts_after) << c.name;
        }
        if (fs::exists(folder / "keep.txt")) {
            EXPECT_EQ(read_file(folder / "keep.txt"), "keep") << c.name;
        }
        if (fs::is_directory(folder / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(folder / "elsewhere")) << c.name;
        }
        EXPECT_FALSE(fs::exists(folder / "made-by-the-lock")) << c.name;
    }
}

// A second run in the folder is refused while another holds the lock.
TEST(Prompts, RefusedWhileAnotherRunHoldsTheLock)
{
    TempDir folder;
    write_built(folder.path());
    const auto held = acquire_run_lock(folder.path());
    ASSERT_TRUE(held);
    const auto result = prompts(folder.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "[ERROR] 別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): .\n"
                          "[ERROR] 出力していません\n");
    EXPECT_FALSE(fs::exists(folder / "Process.log"));
    EXPECT_FALSE(fs::exists(folder / "prompts"));
}

// Process.log already past a file-size limit: every line of the log fails,
// the small prompt files do not. The files are written; the run fails.
TEST(Prompts, LogThatCannotBeWrittenFailsTheRunAfterTheFiles)
{
    TempDir folder;
    write_built(folder.path());
    write_file(folder / "Process.log", std::string(20000, 'x') + "\n");
    const auto result = run_process({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=$0 \"$@\"", "16000", built::quorvane,
                                     "prompts", "台本.txt"},
                                    folder.path());
    const std::string log_error = "Process.log に書き込めません: " + os_message(std::errc::file_too_large);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, std::string(NO_VISUAL_WARNING) + "[ERROR] " + log_error + "\n[ERROR] " + log_error + "\n");
    EXPECT_EQ(entry_names(folder / "prompts"), (std::set<std::string>{"S01.md", "S02.md", "S03.md", "index.md"}));
    EXPECT_EQ(fs::file_size(folder / "Process.log"), 20001u);
}

} // namespace
} // namespace qrn::testing
