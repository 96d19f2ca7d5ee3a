#include "platform/path_search.hpp"

#include <gtest/gtest.h>

#include "child_support.hpp"
#include "scoped_env.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
using qrn::testing::write_script;
namespace fs = std::filesystem;

class PathSearch : public ::testing::Test {
protected:
    PathSearch()
    {
        for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir / folder);
        write_script(dir / "b" / "tool", "exit 0");
        write_script(dir / "c" / "tool", "exit 0");
        qrn::testing::write_file(dir / "a" / "plain", "not runnable");
        write_script(dir / "b" / "plain", "exit 0");
        fs::create_directory(dir / "a" / "folder");
        write_script(dir / "c" / "folder", "exit 0");
        write_script(dir / "c" / "run.EXE", "exit 0");
    }
    std::string folder(const char* name) const { return (dir / name).string(); }

    TempDir dir;
};

TEST_F(PathSearch, TheFirstRunnableFileAlongThePathIsFound)
{
    struct Case {
        std::string path;
        std::string name;
        std::optional<fs::path> found;
    };
    const std::string a = folder("a");
    const std::string b = folder("b");
    const std::string c = folder("c");
    const Case cases[] = {
        {a + ":" + b + ":" + c, "tool", dir / "b" / "tool"},
        {c + ":" + b, "tool", dir / "c" / "tool"},
        {"", "tool", std::nullopt},
        // Empty and relative entries would search the current folder.
        {":" + a + "::" + b, "tool", dir / "b" / "tool"},
        {"b:./c:" + folder("missing") + ":" + c, "tool", dir / "c" / "tool"},
        {folder("missing"), "tool", std::nullopt},
        // Not runnable, or a folder: the search goes on.
        {a + ":" + b, "plain", dir / "b" / "plain"},
        {a, "plain", std::nullopt},
        {a + ":" + c, "folder", dir / "c" / "folder"},
        {a, "folder", std::nullopt},
        {a + ":" + b, "missing", std::nullopt},
        // A name with a '/' is no bare name.
        {dir.path().string(), "b/tool", std::nullopt},
        {b, "", std::nullopt},
    };
    for (const Case& c_ : cases) EXPECT_EQ(find_executable(c_.name, c_.path), c_.found) << c_.path << " " << c_.name;
}

TEST_F(PathSearch, TheCurrentFolderIsNeverSearched)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir / "b");
    const auto empty_entry = find_executable("tool", ":");
    const auto dot_entry = find_executable("tool", ".");
    fs::current_path(before);
    EXPECT_EQ(empty_entry, std::nullopt);
    EXPECT_EQ(dot_entry, std::nullopt);
}

TEST_F(PathSearch, ExtensionsAreTriedAfterThePlainNameInEachFolder)
{
    EXPECT_EQ(split_path_extensions(".COM;.EXE"), (std::vector<std::string>{".COM", ".EXE"}));
    EXPECT_EQ(split_path_extensions(".COM;.EXE;"), (std::vector<std::string>{".COM", ".EXE", ""}));
    EXPECT_EQ(split_path_extensions(""), (std::vector<std::string>{""}));

    const std::vector<std::string> extensions{".COM", ".EXE"};
    EXPECT_EQ(find_executable("run", folder("c"), extensions), dir / "c" / "run.EXE");
    EXPECT_EQ(find_executable("run", folder("c")), std::nullopt);
    // The plain name wins within a folder; an earlier folder wins overall.
    EXPECT_EQ(find_executable("tool", folder("c"), extensions), dir / "c" / "tool");
    EXPECT_EQ(find_executable("run", folder("b") + ":" + folder("c"), extensions), dir / "c" / "run.EXE");
}

TEST_F(PathSearch, TheEnvironmentGivesPathAndPathext)
{
    ScopedEnv path("PATH", folder("a") + ":" + folder("c"));
    {
        ScopedEnv pathext("PATHEXT", std::nullopt);
        EXPECT_EQ(find_executable_on_path("tool"), dir / "c" / "tool");
        EXPECT_EQ(find_executable_on_path("run"), std::nullopt);
    }
    ScopedEnv pathext("PATHEXT", ".EXE");
    EXPECT_EQ(find_executable_on_path("run"), dir / "c" / "run.EXE");
}

TEST(PathSearchDefault, AnUnsetPathSearchesTheSystemFolders)
{
    ScopedEnv path("PATH", std::nullopt);
    const auto found = find_executable_on_path("sh");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->is_absolute());
    EXPECT_EQ(found->filename(), "sh");
}

} // namespace
} // namespace qrn::platform
