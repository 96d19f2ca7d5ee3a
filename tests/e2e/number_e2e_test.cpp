// `quorvane number` run as a user runs it, in fresh script folders: what it
// prints, its exit code, and which files exist afterwards with what content.

#include <gtest/gtest.h>

#include <set>

#include "number_run.hpp"
#include "platform/read_file.hpp"
#include "process.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

TEST(Number, FreshScriptGetsItsIdsRecordBackupAndPage)
{
    TempDir folder;
    write_file(folder / "台本.txt", SCRIPT);
    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, SUMMARY);
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", "台本.ids", "台本.bak", "台本.html", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), NUMBERED);
    EXPECT_EQ(read_file(folder / "台本.bak"), SCRIPT);
    EXPECT_EQ(read_file(folder / "台本.ids"), "# quorvane number が使用した最大番号(削除した番号を再利用しないための記録)\n"
                                             "max_scene=1\n"
                                             "max_line.S01=3\n"
                                             "max_cut.S00=1\n"
                                             "max_cut.S01=2\n"
                                             "max_note.S00=0\n"
                                             "max_note.S01=1\n");
    const std::string page = read_file(folder / "台本.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    EXPECT_NE(page.find("<title>台本</title>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td class=\"id\">S01-L003</td><td>先生</td><td>いい天気だね</td></tr>"), std::string::npos);
    // The lock file stays, empty.
    EXPECT_EQ(fs::file_size(folder / LOCK), 0u);
}

TEST(Number, NumberedScriptIsNotRewrittenAndGetsNoBackup)
{
    TempDir folder;
    write_file(folder / "台本.txt", NUMBERED);
    const auto old_time = fs::last_write_time(folder / "台本.txt") - std::chrono::hours(24);
    fs::last_write_time(folder / "台本.txt", old_time);

    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, NOTHING_NEW);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", "台本.ids", "台本.html", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), NUMBERED);
    EXPECT_EQ(fs::last_write_time(folder / "台本.txt"), old_time);
}

TEST(Number, SecondRunLeavesTheScriptAsTheFirstWroteIt)
{
    TempDir folder;
    write_file(folder / "台本.txt", SCRIPT);
    ASSERT_EQ(number(folder).exit_code, 0);
    const std::string ids = read_file(folder / "台本.ids");
    const auto again = number(folder);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, NOTHING_NEW);
    EXPECT_EQ(read_file(folder / "台本.txt"), NUMBERED);
    EXPECT_EQ(read_file(folder / "台本.bak"), SCRIPT);
    EXPECT_EQ(read_file(folder / "台本.ids"), ids);
}

// A number held by the record is never handed out again, even after its line is gone.
TEST(Number, DeletedNumbersAreNotHandedOutAgain)
{
    TempDir folder;
    write_file(folder / "台本.txt", SCRIPT);
    ASSERT_EQ(number(folder).exit_code, 0);
    std::string text = read_file(folder / "台本.txt");
    text.replace(text.find("[S01-L003] 先生: いい天気だね\n"), std::string("[S01-L003] 先生: いい天気だね\n").size(),
                 "先生: 晴れたね\n");
    write_file(folder / "台本.txt", text);
    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(read_file(folder / "台本.txt").find("[S01-L004] 先生: 晴れたね\n"), std::string::npos);
}

TEST(Number, ScriptProblemsAreWarningsWithExitCodeOne)
{
    TempDir folder;
    const std::string script = "@cast\n"
                               "先生:四国めたん\n"
                               "\n"
                               "@scene\n"
                               "@script\n"
                               "先生: 前置き\n"
                               "#paragraph 朝\n"
                               "校長: こんにちは\n"
                               "#visual (Image) a.png\n";
    write_file(folder / "台本.txt", script);
    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "[WARN] 6 行目: 最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します\n"
                          "[WARN] 8 行目: キャスト「校長」が未定義です\n"
                          "[WARN] 9 行目: #visual の印「Image」は使えません(image・video・loop)\n");
    EXPECT_EQ(result.out, "台詞 2 行、シーン 1 個、カット 0 個、ト書き 0 個に番号を付けました\n");
    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", "台本.ids", "台本.bak", "台本.html", LOCK}));
}

TEST(Number, NumberingErrorsWriteNothing)
{
    TempDir folder;
    const std::string script = "@cast\n"
                               "先生:四国めたん\n"
                               "@scene\n"
                               "@script\n"
                               "#paragraph[S01]\n"
                               "[S01-L001] 先生: a\n"
                               "[S01-L001] 先生: b\n"
                               "#cut[C01]\n"
                               "先生: c\n";
    write_file(folder / "台本.txt", script);
    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "[ERROR] 7 行目: 台詞ID S01-L001 が重複しています（6 行目と同じ）\n"
                          "[ERROR] 8 行目: #cut[C01] は使えません(C01 はシーンの頭の予約です)\n"
                          "[ERROR] 台本は書き換えていません\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), script);
}

TEST(Number, ScriptWithoutExtensionAndAPathWithJapaneseAndSpaces)
{
    TempDir folder;
    fs::create_directory(folder / "第1話 フォルダ");
    write_file(folder / "第1話 フォルダ" / "台本", SCRIPT);
    const auto result = number(folder, "第1話 フォルダ/台本");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(entry_names(folder / "第1話 フォルダ"),
              (std::set<std::string>{"台本", "台本.ids", "台本.bak", "台本.html", LOCK}));
    EXPECT_TRUE(entry_names(folder.path()) == std::set<std::string>{"第1話 フォルダ"});
}

struct FailureCase {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::string script;                 // as given on the command line
    std::string err;                    // every line on standard error
    std::set<std::string> files_after;  // the folder's entries afterwards
    bool script_unchanged = true;
};

// Every way a run can stop before or while writing; the exit code is 2 in each.
TEST(Number, FailuresPrintTheirLinesAndLeaveTheFilesAsTheTableSays)
{
    const auto with_script = [](const TempDir& f) { write_file(f / "台本.txt", SCRIPT); };
    const std::string is_dir = os_message(std::errc::is_a_directory);
    const FailureCase cases[] = {
        {"reserved name", [](const TempDir& f) { write_file(f / "Process.log", SCRIPT); }, "Process.log",
         "[ERROR] 台本のファイル名 Process.log は出力ファイルと同じ名前です。台本の名前を変えてください\n", {"Process.log"}},
        {"reserved name, other case", [](const TempDir& f) { write_file(f / "BUBBLES.json", SCRIPT); }, "BUBBLES.json",
         "[ERROR] 台本のファイル名 BUBBLES.json は出力ファイルと同じ名前です。台本の名前を変えてください\n",
         {"BUBBLES.json"}},
        {"colliding .ids", [](const TempDir& f) { write_file(f / "台本.IDS", SCRIPT); }, "台本.IDS",
         "[ERROR] 台本のファイル名が出力ファイル(.ids)と衝突します。台本の拡張子を .txt などに変えてください: 台本.IDS\n",
         {"台本.IDS"}},
        {"colliding .bak", [](const TempDir& f) { write_file(f / "台本.Bak", SCRIPT); }, "台本.Bak",
         "[ERROR] 台本のファイル名が出力ファイル(.bak)と衝突します。台本の拡張子を .txt などに変えてください: 台本.Bak\n",
         {"台本.Bak"}},
        {"colliding .html", [](const TempDir& f) { write_file(f / "台本.html", SCRIPT); }, "台本.html",
         "[ERROR] 台本のファイル名が出力ファイル(.html)と衝突します。台本の拡張子を .txt などに変えてください: 台本.html\n",
         {"台本.html"}},
        {"link",
         [](const TempDir& f) {
             write_file(f / "real.txt", SCRIPT);
             fs::create_symlink("real.txt", f / "台本.txt");
         },
         "台本.txt", "[ERROR] 台本がリンク(シンボリックリンク)です。実体のファイルを指定してください: 台本.txt\n",
         {"台本.txt", "real.txt"}},
        {"missing script", [](const TempDir&) {}, "無い.txt", "[ERROR] 台本を読めません: 無い.txt\n", {}},
        {"lock file taken by a folder",
         [&](const TempDir& f) {
             with_script(f);
             fs::create_directory(f / LOCK);
         },
         "台本.txt", "[ERROR] ロックファイルを開けません: ./.quorvane.lock: " + is_dir + "\n", {"台本.txt", LOCK}},
        {"script is a folder", [](const TempDir& f) { fs::create_directory(f / "台本.txt"); }, "台本.txt",
         "[ERROR] 台本を読めません: 台本.txt: " + is_dir + "\n", {"台本.txt", LOCK}},
        {"not UTF-8 (Shift_JIS)",
         [](const TempDir& f) { write_file(f / "台本.txt", "@script\n\x90\xe6\x90\xb6: \x82\xa8\x82\xcd\x82\xe6\x82\xa4\n"); },
         "台本.txt", "[ERROR] 台本が UTF-8 ではありません: 台本.txt\n", {"台本.txt", LOCK}},
        {"record not UTF-8",
         [&](const TempDir& f) {
             with_script(f);
             write_file(f / "台本.ids", "max_scene=\xff\n");
         },
         "台本.txt", "[ERROR] .ids を読めません: 台本.ids: UTF-8 ではありません\n[ERROR] 何も書き換えていません\n",
         {"台本.txt", "台本.ids", LOCK}},
        {"record unreadable",
         [&](const TempDir& f) {
             with_script(f);
             fs::create_directory(f / "台本.ids");
         },
         "台本.txt", "[ERROR] .ids を読めません: 台本.ids: " + is_dir + "\n[ERROR] 何も書き換えていません\n",
         {"台本.txt", "台本.ids", LOCK}},
        {"backup not writable",
         [&](const TempDir& f) {
             with_script(f);
             fs::create_directory(f / "台本.bak");
         },
         "台本.txt", "[ERROR] .bak を書けません: " + is_dir + "\n", {"台本.txt", "台本.ids", "台本.bak", LOCK}},
        {"backup is a link",
         [&](const TempDir& f) {
             with_script(f);
             write_file(f / "keep.txt", "keep");
             fs::create_symlink("keep.txt", f / "台本.bak");
         },
         "台本.txt", "[ERROR] .bak を書けません: リンク(シンボリックリンク)なので開きません\n",
         {"台本.txt", "台本.ids", "台本.bak", "keep.txt", LOCK}},
        {"page not writable",
         [&](const TempDir& f) {
             with_script(f);
             fs::create_directory(f / "台本.html");
         },
         "台本.txt", "[ERROR] 台本HTMLを書けません: " + is_dir + "\n",
         {"台本.txt", "台本.ids", "台本.bak", "台本.html", LOCK}, false},
        {"page is a link",
         [&](const TempDir& f) {
             with_script(f);
             write_file(f / "keep.txt", "keep");
             fs::create_symlink("keep.txt", f / "台本.html");
         },
         "台本.txt", "[ERROR] 台本HTMLを書けません: リンク(シンボリックリンク)なので開きません\n",
         {"台本.txt", "台本.ids", "台本.bak", "台本.html", "keep.txt", LOCK}, false},
    };

    for (const FailureCase& c : cases) {
        TempDir folder;
        c.prepare(folder);
        const std::string before = fs::is_regular_file(folder / c.script) ? read_file(folder / c.script) : "";
        const auto result = number(folder, c.script);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(entry_names(folder.path()), c.files_after) << c.name;
        if (fs::is_regular_file(folder / c.script)) {
            EXPECT_EQ(read_file(folder / c.script), c.script_unchanged ? before : NUMBERED) << c.name;
        }
        if (fs::exists(folder / "keep.txt")) {
            EXPECT_EQ(read_file(folder / "keep.txt"), "keep") << c.name;
        }
    }
}

// The new script is larger than the old one: a file-size limit between the two
// lets the record and the backup through and stops the script's own write.
TEST(Number, ScriptNotWritableKeepsTheOldScript)
{
    TempDir reference;
    write_file(reference / "台本.txt", SCRIPT);
    ASSERT_EQ(number(reference).exit_code, 0);
    const auto ids_size = fs::file_size(reference / "台本.ids");
    const std::string limit = std::to_string(std::string(SCRIPT).size());
    ASSERT_LE(ids_size, std::string(SCRIPT).size());
    ASSERT_GT(std::string(NUMBERED).size(), std::string(SCRIPT).size());

    TempDir folder;
    write_file(folder / "台本.txt", SCRIPT);
    const auto result = run_process({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=$0 \"$@\"", limit, built::quorvane,
                                     "number", "台本.txt"},
                                    folder.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "[ERROR] 台本を書けません: " + os_message(std::errc::file_too_large) + "\n");
    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", "台本.ids", "台本.bak", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), SCRIPT);
    EXPECT_EQ(read_file(folder / "台本.bak"), SCRIPT);
    EXPECT_EQ(read_file(folder / "台本.ids"), read_file(reference / "台本.ids"));
}

// Whether permissions bind us: root writes into a read-only folder regardless.
bool permissions_bind()
{
    TempDir probe;
    fs::create_directory(probe / "ro");
    fs::permissions(probe / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream out(probe / "ro" / "x");
    return !out.is_open();
}

// A read-only folder with a lock file anyone may open: the record's temporary
// file cannot be made. As root the run drops to the user nobody, for whom the
// folder's permissions hold.
TEST(Number, ReadOnlyFolderStopsAtTheRecord)
{
    TempDir folder;
    write_file(folder / "台本.txt", SCRIPT);
    write_file(folder / LOCK, "");
    fs::permissions(folder / LOCK, fs::perms::all);

    std::vector<std::string> argv = quorvane_argv({"number", "台本.txt"});
    if (!permissions_bind()) {
        if (run_process({"setpriv", "--version"}, folder.path()).exit_code != 0)
            GTEST_SKIP() << "running as root without setpriv to drop to an unprivileged user";
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    using fs::perms;
    fs::permissions(folder.path(), perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                       perms::others_read | perms::others_exec);

    const auto result = run_process(argv, folder.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "[ERROR] .ids を書けません: " + os_message(std::errc::permission_denied) +
                              "\n[ERROR] 台本は書き換えていません\n");
    EXPECT_EQ(entry_names(folder.path()), (std::set<std::string>{"台本.txt", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), SCRIPT);
}

// Two runs in one folder: the first holds the lock while it is held up
// writing its warnings into a FIFO that the test reads only later; the
// second is refused at once.
TEST(Number, SecondRunInTheSameFolderIsRefusedWhileTheFirstHoldsTheLock)
{
    TempDir folder;
    // Far more warnings than a pipe holds: the first run cannot end before
    // the test reads them.
    std::string unknown;
    for (int i = 0; i < 3000; ++i) unknown += "#x\n";
    write_file(folder / "台本.txt", std::string(SCRIPT) + unknown);
    write_file(folder / "other.txt", SCRIPT);
    ASSERT_EQ(run_process({"mkfifo", (folder / "err").string()}, folder.path()).exit_code, 0);

    FifoReader err(folder / "err");
    Process first({"sh", "-c", "exec \"$0\" number 台本.txt 2>err", built::quorvane}, folder.path());
    // Warnings come only after the lock was taken.
    ASSERT_TRUE(err.wait_for_first_byte(30000)) << "the first run never warned";

    const auto second = number(folder, "other.txt");
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.err, "[ERROR] 別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): .\n");
    EXPECT_EQ(second.out, "");

    const std::string warnings = err.read_to_end();
    const auto done = first.wait();
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_EQ(done.out, SUMMARY);
    EXPECT_TRUE(warnings.ends_with("3013 行目: 不明なコマンド「#x」です（この行は無視されます）\n")) << warnings.substr(0, 200);
    EXPECT_EQ(read_file(folder / "台本.txt"), std::string(NUMBERED) + unknown);
    EXPECT_EQ(entry_names(folder.path()),
              (std::set<std::string>{"台本.txt", "台本.ids", "台本.bak", "台本.html", "other.txt", "err", LOCK}));

    // The lock went with the first run; its file stays, empty.
    EXPECT_EQ(number(folder, "other.txt").exit_code, 0);
    EXPECT_EQ(fs::file_size(folder / LOCK), 0u);
}

// The bundled example, copied out of the source tree and numbered from its folder.
TEST(Number, BundledExampleNumbersCleanly)
{
    TempDir folder;
    fs::copy(fs::path(built::source_dir) / "examples" / "demo", folder.path(), fs::copy_options::recursive);
    const auto result = number(folder);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "台詞 16 行、シーン 3 個、カット 3 個、ト書き 3 個に番号を付けました\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(number(folder).out, NOTHING_NEW);
}

} // namespace
} // namespace qrn::testing
