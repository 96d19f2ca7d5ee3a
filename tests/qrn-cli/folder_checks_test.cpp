#include "qrn-cli/folder_checks.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

std::string message(const Result<void>& result) { return result ? "" : result.error().to_string(); }

TEST(FolderChecks, ReservedScriptNamesIgnoreAsciiCaseOnly)
{
    const struct {
        const char* script;
        bool refused;
    } cases[] = {
        {"Process.log", true},      {"sub/PROCESS.LOG", true}, {"bubbles.JSON", true},
        {".QUORVANE.LOCK", true},   {"Prompts", true},         {"full_dialogue.wav", true},
        {"output.stale.mp4", true}, {"bubbles.json.bak", true}, {"output.MP4", true},
        {"Process.log.txt", false}, {"prompts.txt", false},    {"bubbles.json.txt", false},
        {"ｐrompts", false},        {"台本.txt", false},       {"a/..", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        const auto result = check_script_name(c.script);
        EXPECT_EQ(!result, c.refused) << c.script;
    }
    EXPECT_EQ(message(check_script_name("sub/bubbles.JSON")),
              "台本のファイル名 bubbles.JSON は出力ファイルと同じ名前です。台本の名前を変えてください");
}

TEST(FolderChecks, ScriptFolderAsWritten)
{
    EXPECT_EQ(script_folder("台本.txt"), fs::path("."));
    EXPECT_EQ(script_folder("sub/台本.txt"), fs::path("sub"));
    EXPECT_EQ(script_folder("/台本.txt"), fs::path("/"));
    EXPECT_EQ(script_folder("../x/台本.txt"), fs::path("../x"));
}

TEST(FolderChecks, ScriptLink)
{
    TempDir dir;
    write_file(dir / "real.txt", "x");
    QRN_MAKE_LINK_OR_SKIP(dir / "real.txt", dir / "link.txt", false);
    EXPECT_TRUE(check_script_not_link(dir / "real.txt"));
    EXPECT_TRUE(check_script_not_link(dir / "missing.txt"));
    EXPECT_EQ(message(check_script_not_link(dir / "link.txt")),
              "台本がリンク(シンボリックリンク)です。実体のファイルを指定してください: " + (dir / "link.txt").string());
}

TEST(FolderChecks, DirInside)
{
    TempDir dir;
    const fs::path folder = fs::canonical(dir.path()) / "script";
    fs::create_directories(folder / "inside");
    fs::create_directory(folder / "work");
    write_file(folder / "tracks", "a plain file");
    QRN_MAKE_LINK_OR_SKIP(folder / "inside", folder / "timeline", true);
    fs::create_directory(dir / "outside");
    QRN_MAKE_LINK_OR_SKIP(dir / "outside", folder / "work" / "far", true);

    EXPECT_TRUE(check_dir_inside(folder, "work"));
    EXPECT_TRUE(check_dir_inside(folder, "tracks"));
    EXPECT_TRUE(check_dir_inside(folder, "work/missing"));
    // A link is refused even when it points inside.
    EXPECT_EQ(message(check_dir_inside(folder, "timeline")),
              (folder / "timeline").string() +
                  " はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください");
    EXPECT_EQ(message(check_dir_inside(folder, "work/far")),
              (folder / "work" / "far").string() +
                  " はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください");

    // A real folder that lies behind a link higher up.
    const fs::path linked = fs::canonical(dir.path()) / "linked";
    fs::create_directory(linked);
    QRN_MAKE_LINK_OR_SKIP(dir / "outside", linked / "work", true);
    fs::create_directory(dir / "outside" / "lines");
    EXPECT_EQ(message(check_dir_inside(linked, "work/lines")),
              (linked / "work" / "lines").string() +
                  " が台本フォルダの外を指しています。台本フォルダの中の実際のフォルダにしてください");
}

TEST(FolderChecks, WorkLayout)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    write_file(base / "台本.txt", "");
    fs::create_directory(base / "work");
    fs::create_directory(base / "work" / "voices");

    EXPECT_TRUE(check_work_layout("台本.txt", std::nullopt, base));
    EXPECT_TRUE(check_work_layout("台本.txt", fs::path("work/voices"), base));
    EXPECT_EQ(message(check_work_layout("台本.txt", fs::path("./WORK"), base)),
              "収録フォルダ ./WORK が出力用の work/ と同じ場所です。収録フォルダを別にしてください");
    EXPECT_EQ(message(check_work_layout("台本.txt", fs::path("Tracks"), base)),
              "収録フォルダ Tracks が出力用の tracks/ と同じ場所です。収録フォルダを別にしてください");
    EXPECT_FALSE(check_work_layout("Process.LOG", std::nullopt, base));

    // Without --voice-dir, a voices link is refused; with it, voices is not looked at.
    QRN_MAKE_LINK_OR_SKIP(base / "work", base / "voices", true);
    EXPECT_FALSE(check_work_layout("台本.txt", std::nullopt, base));
    EXPECT_TRUE(check_work_layout("台本.txt", fs::path("/elsewhere"), base));
}

// lnk/../台本.txt names the script beside the link's target, and that is the
// folder the run writes into; the checks look there, not beside the link.
TEST(FolderChecks, WorkLayoutChecksTheFolderReallyWrittenTo)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "far" / "inner");
    write_file(base / "far" / "台本.txt", "");
    QRN_MAKE_LINK_OR_SKIP(base / "far" / "inner", base / "lnk", true);
    fs::create_directory(base / "elsewhere");
    QRN_MAKE_LINK_OR_SKIP(base / "elsewhere", base / "far" / "work", true);

    EXPECT_EQ(resolved_script_folder("lnk/../台本.txt", base), base / "far");
    EXPECT_EQ(message(check_work_layout("lnk/../台本.txt", std::nullopt, base)),
              (base / "far" / "work").string() +
                  " はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください");
}

} // namespace
} // namespace qrn
