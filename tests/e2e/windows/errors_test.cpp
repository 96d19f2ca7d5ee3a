// What quorvane.exe says when a Windows call fails: inside its own Japanese
// message, the system's text for the error in the user's language and the
// Windows code, as every Windows program shows them.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string_view>

#include "../../support/system_errors.hpp"
#include "demo_project.hpp"
#include "platform/windows/handle.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using platform::windows::UniqueHandle;

// Held by this test, which is another program to quorvane.exe: no other
// open may read or write it.
UniqueHandle hold_unshared(const fs::path& path)
{
    return UniqueHandle(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(WindowsErrors, AFailedWindowsCallShowsTheSystemsTextAndCode)
{
    const std::string unreadable_script = "[ERROR] 台本を読めません: 台本.txt: ";
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Makes the folder fail as the case says; what it holds is let go after the run.
        std::function<UniqueHandle(const TempDir&)> prepare;
        std::string err;
    } cases[] = {
        {"the script is a folder",
         {"number", "台本.txt"},
         [](const TempDir& folder) {
             fs::remove(folder / "台本.txt");
             fs::create_directory(folder / "台本.txt");
             return UniqueHandle();
         },
         unreadable_script + system_error_text(ERROR_ACCESS_DENIED) + "\n"},
        {"the script is held by another program",
         {"number", "台本.txt"},
         [](const TempDir& folder) { return hold_unshared(folder / "台本.txt"); },
         unreadable_script + system_error_text(ERROR_SHARING_VIOLATION) + "\n"},
        {"the run log is held by another program",
         {"prompts", "台本.txt"},
         [](const TempDir& folder) { return hold_unshared(folder / "Process.log"); },
         "[ERROR] " + system_error_text(ERROR_SHARING_VIOLATION) + "\n"},
        {"the configuration file's name is invalid",
         {"prompts", "台本.txt", "--config", "設定?.toml"},
         [](const TempDir&) { return UniqueHandle(); },
         "[ERROR] 設定ファイルを読めません: 設定?.toml: " + system_error_text(ERROR_INVALID_NAME) +
             "\n[ERROR] 出力していません\n"},
    };
    for (const auto& c : cases) {
        TempDir folder;
        write_file(folder / "台本.txt", "[シーン: 始まり]\n");
        UniqueHandle held = c.prepare(folder);
        const ProgramRun run = quorvane(c.args, folder.path());
        held.reset();
        EXPECT_EQ(run.exit_code, 2u) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

// Run once more under a Japanese user's language (Wine takes it from
// LC_ALL): the system's words there are Japanese, and so are the ones the
// program shows. The names are ASCII: without the host's own Japanese
// locale, Wine maps no other file names.
TEST(WindowsErrors, InJapaneseTheSystemsWordsAreJapanese)
{
    const char* expected = std::getenv("QRN_EXPECT_JAPANESE");
    if (expected == nullptr || std::string_view(expected) != "1") GTEST_SKIP() << "not the Japanese run";
    EXPECT_EQ(system_error_text(ERROR_ACCESS_DENIED), "アクセスが拒否されました。 (os error 5)");
    TempDir folder;
    fs::create_directory(folder / "script.txt");
    const ProgramRun run = quorvane({"number", "script.txt"}, folder.path());
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.err, "[ERROR] 台本を読めません: script.txt: アクセスが拒否されました。 (os error 5)\n");
}

} // namespace
} // namespace qrn::testing
