#include "platform/path_search.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/environment.hpp"
#include "platform/path_text.hpp"
#include "scoped_env.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
namespace fs = std::filesystem;

// Entries are split at ';' outside double quotes, which are dropped, so a
// folder whose name holds a ';' can be named.
TEST(WindowsPathSearch, QuotedEntriesMayHoldTheSeparator)
{
    TempDir dir;
    fs::create_directory(dir / "a;b");
    qrn::testing::write_file(dir / "a;b" / "tool.exe", "");
    const std::string folder = path_utf8_bytes(dir / "a;b");
    EXPECT_EQ(find_executable("tool.exe", "\"" + folder + "\""), dir / "a;b" / "tool.exe");
    EXPECT_EQ(find_executable("tool.exe", "C:\\nowhere;\"" + folder + "\";"), dir / "a;b" / "tool.exe");
    EXPECT_EQ(find_executable("tool.exe", folder), std::nullopt);
}

// A name with a folder or drive in it is a path, never looked for along
// the search path; a device such as NUL is no file to run.
TEST(WindowsPathSearch, OnlyBareNamesOfFilesAreFound)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    qrn::testing::write_file(dir / "sub" / "tool.exe", "");
    const std::string folder = path_utf8_bytes(dir.path());
    EXPECT_EQ(find_executable("sub\\tool.exe", folder), std::nullopt);
    EXPECT_EQ(find_executable("sub/tool.exe", folder), std::nullopt);
    EXPECT_EQ(find_executable("C:tool.exe", folder), std::nullopt);
    EXPECT_EQ(find_executable("nul", folder), std::nullopt);
    EXPECT_EQ(find_executable("tool", folder + "\\sub", {".COM", ".EXE"}), dir / "sub" / "tool.EXE");
}

// Without PATHEXT ".EXE" alone is tried after the plain name; without
// PATH the system's folders are searched.
TEST(WindowsPathSearch, DefaultsStandInForAnUnsetEnvironment)
{
    TempDir dir;
    qrn::testing::write_file(dir / "run.exe", "");
    {
        ScopedEnv path("PATH", path_utf8_bytes(dir.path()));
        ScopedEnv pathext("PATHEXT", std::nullopt);
        EXPECT_EQ(find_executable_on_path("run"), dir / "run.EXE");
    }
    ScopedEnv path("PATH", std::nullopt);
    const auto found = find_executable_on_path("cmd");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->is_absolute());
}

} // namespace
} // namespace qrn::platform
