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

#ifdef _WIN32
constexpr char separator = ';';
#else
constexpr char separator = ':';
#endif

// A file the user may run: on POSIX it needs the execute permission, on
// Windows any file will do.
void write_runnable(const fs::path& path)
{
    qrn::testing::write_file(path, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string joined(std::initializer_list<std::string> entries)
{
    std::string path;
    for (const std::string& entry : entries) {
        if (&entry != entries.begin()) path += separator;
        path += entry;
    }
    return path;
}

class PathSearch : public ::testing::Test {
protected:
    PathSearch()
    {
        for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir / folder);
        write_runnable(dir / "b" / "tool");
        write_runnable(dir / "c" / "tool");
        fs::create_directory(dir / "a" / "folder");
        write_runnable(dir / "c" / "folder");
        write_runnable(dir / "c" / "run.EXE");
    }
    std::string folder(const char* name) const { return path_utf8_bytes(dir / name); }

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
        {joined({a, b, c}), "tool", dir / "b" / "tool"},
        {joined({c, b}), "tool", dir / "c" / "tool"},
        {"", "tool", std::nullopt},
        // Empty and relative entries would search the current folder.
        {joined({"", a, "", b}), "tool", dir / "b" / "tool"},
        {joined({"b", "./c", folder("missing"), c}), "tool", dir / "c" / "tool"},
        {folder("missing"), "tool", std::nullopt},
        // A folder is no program: the search goes on.
        {joined({a, c}), "folder", dir / "c" / "folder"},
        {a, "folder", std::nullopt},
        {joined({a, b}), "missing", std::nullopt},
        // A name with a '/' is no bare name.
        {path_utf8_bytes(dir.path()), "b/tool", std::nullopt},
        {b, "", std::nullopt},
    };
    for (const Case& c_ : cases) EXPECT_EQ(find_executable(c_.name, c_.path), c_.found) << c_.path << " " << c_.name;
}

TEST_F(PathSearch, TheCurrentFolderIsNeverSearched)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir / "b");
    const auto empty_entry = find_executable("tool", std::string(1, separator));
    const auto dot_entry = find_executable("tool", ".");
    fs::current_path(before);
    EXPECT_EQ(empty_entry, std::nullopt);
    EXPECT_EQ(dot_entry, std::nullopt);
}

TEST_F(PathSearch, ExtensionsAreTriedAfterThePlainNameInEachFolder)
{
    EXPECT_EQ(split_path_extensions(".COM;.EXE"), (std::vector<std::string>{".COM", ".EXE"}));
    EXPECT_EQ(split_path_extensions(".COM;.EXE;"), (std::vector<std::string>{".COM", ".EXE", ""}));
    EXPECT_EQ(split_path_extensions(";;.EXE"), (std::vector<std::string>{"", "", ".EXE"}));
    EXPECT_EQ(split_path_extensions(""), (std::vector<std::string>{""}));

    const std::vector<std::string> extensions{".COM", ".EXE"};
    EXPECT_EQ(find_executable("run", folder("c"), extensions), dir / "c" / "run.EXE");
    EXPECT_EQ(find_executable("run", folder("c")), std::nullopt);
    // The plain name wins within a folder; an earlier folder wins overall.
    EXPECT_EQ(find_executable("tool", folder("c"), extensions), dir / "c" / "tool");
    EXPECT_EQ(find_executable("run", joined({folder("b"), folder("c")}), extensions), dir / "c" / "run.EXE");
}

TEST_F(PathSearch, TheEnvironmentGivesPathAndPathext)
{
    ScopedEnv path("PATH", joined({folder("a"), folder("c")}));
    EXPECT_EQ(find_executable_on_path("tool"), dir / "c" / "tool");
    ScopedEnv pathext("PATHEXT", ".EXE");
    EXPECT_EQ(find_executable_on_path("run"), dir / "c" / "run.EXE");
}

TEST(Environment, AVariableIsReadAsItIsSet)
{
    {
        ScopedEnv set("QRN_TEST_VARIABLE", "値 value");
        EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), "値 value");
    }
    EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), std::nullopt);
    EXPECT_EQ(environment_variable(""), std::nullopt);
    EXPECT_EQ(environment_variable("A=B"), std::nullopt);
}

} // namespace
} // namespace qrn::platform
