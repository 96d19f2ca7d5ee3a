// Absolute paths by Windows' own rules: shares and verbatim paths are
// absolute, which the C++ runtime's own test does not know.

#include "platform/path_text.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "../../support/temp_dir.hpp"
#include "../test_child.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::TempDir;
namespace fs = std::filesystem;

TEST(WindowsAbsolutePath, SharesVerbatimAndDevicePathsAreAbsolute)
{
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\x", true},        {L"c:/x", true},           {L"\\\\server\\share\\x", true},
        {L"//server/share", true}, {L"\\\\?\\C:\\x", true},   {L"\\\\?\\UNC\\server\\share", true},
        {L"\\\\.\\pipe\\x", true}, {L"C:x", false},          {L"\\x", false},
        {L"x\\y", false},          {L"", false},             {L"1:\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_absolute_path(c.path), c.absolute) << path_utf8_bytes(c.path);
        if (c.absolute) {
            EXPECT_EQ(absolute_path(c.path).value(), fs::path(c.path)) << path_utf8_bytes(c.path);
        }
    }
    // A relative path is taken from the current folder, by the system's rules.
    EXPECT_EQ(absolute_path(L"x\\..\\y").value(), fs::current_path() / L"y");
    EXPECT_FALSE(absolute_path(L""));
}

// A child's working folder may be given in the verbatim form.
TEST(WindowsAbsolutePath, AChildStartsInAVerbatimWorkingFolder)
{
    TempDir dir;
    fs::create_directory(dir / "作業 場所");
    ChildCommand command = testing::test_child({"cwd"});
    command.working_folder = L"\\\\?\\" + (dir / "作業 場所").native();
    const auto run = testing::run_ok(command);
    EXPECT_EQ(run.status, testing::exited(0));
    EXPECT_EQ(run.out, path_utf8_bytes(dir / "作業 場所") + "\n");
}

} // namespace
} // namespace qrn::platform
