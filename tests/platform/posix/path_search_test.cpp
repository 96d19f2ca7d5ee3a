#include "platform/path_search.hpp"

#include <gtest/gtest.h>

#include "child_support.hpp"
#include "platform/environment.hpp"
#include "scoped_env.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
using qrn::testing::write_script;
namespace fs = std::filesystem;

// Only a file with the execute permission is a program here.
TEST(PosixPathSearch, AFileThatMayNotRunIsPassedOver)
{
    TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    qrn::testing::write_file(dir / "a" / "plain", "not runnable");
    write_script(dir / "b" / "plain", "exit 0");
    const std::string a = (dir / "a").string();
    EXPECT_EQ(find_executable("plain", a + ":" + (dir / "b").string()), dir / "b" / "plain");
    EXPECT_EQ(find_executable("plain", a), std::nullopt);
}

// Without PATHEXT no extension is tried.
TEST(PosixPathSearch, NoExtensionIsTriedWithoutPathext)
{
    TempDir dir;
    write_script(dir / "run.EXE", "exit 0");
    ScopedEnv path("PATH", dir.path().string());
    ScopedEnv pathext("PATHEXT", std::nullopt);
    EXPECT_EQ(find_executable_on_path("run"), std::nullopt);
    EXPECT_EQ(find_executable_on_path("run.EXE"), dir / "run.EXE");
}

TEST(PosixPathSearch, AnUnsetPathSearchesTheSystemFolders)
{
    ScopedEnv path("PATH", std::nullopt);
    const auto found = find_executable_on_path("sh");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->is_absolute());
    EXPECT_EQ(found->filename(), "sh");
}

TEST(PosixEnvironment, AVariableSetEmptyIsEmptyNotUnset)
{
    ScopedEnv empty("QRN_TEST_VARIABLE", "");
    EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), "");
}

} // namespace
} // namespace qrn::platform
