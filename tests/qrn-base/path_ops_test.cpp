#include "qrn-base/path_ops.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
namespace fs = std::filesystem;

std::string texts(const fs::path& path)
{
    std::string out;
    for (const auto& c : path_components(path)) out += "[" + c.text + "]";
    return out;
}

TEST(PathOps, Components)
{
    const struct {
        const char* path;
        const char* components;
    } cases[] = {
        {"", ""},
        {"/", "[/]"},
        {"a//b/", "[a][b]"},
        {"./a/./b", "[.][a][b]"},
        {"a/.", "[a]"},
        {"/a/../b", "[/][a][..][b]"},
        {"台本.txt", "[台本.txt]"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(c.path), c.components) << c.path;
}

TEST(PathOps, NamesStemsAndExtensions)
{
    const struct {
        const char* path;
        std::optional<std::string> name;
        const char* stem;
        const char* ids;
    } cases[] = {
        {"台本.txt", "台本.txt", "台本", "台本.ids"},
        {"sub/台本.txt", "台本.txt", "台本", "sub/台本.ids"},
        {"台本", "台本", "台本", "台本.ids"},
        {"台本.tar.txt", "台本.tar.txt", "台本.tar", "台本.tar.ids"},
        {".hidden", ".hidden", ".hidden", ".hidden.ids"},
        {"台本.", "台本.", "台本", "台本.ids"},
        {"sub//台本.IDS", "台本.IDS", "台本", "sub//台本.ids"},
        {"a/b/.", "b", "b", "a/b.ids"},
        {"a/..", std::nullopt, "", "a/.."},
        {"/", std::nullopt, "", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(final_name(c.path), c.name) << c.path;
        EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(with_extension(c.path, "ids").native(), c.ids) << c.path;
    }
}

TEST(PathOps, CanonicalPathResolvesWhatExistsAndKeepsTheMissingTailAsTyped)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directory(base / "work");
    EXPECT_EQ(canonical_path("work/new/x.wav", base), base / "work" / "new" / "x.wav");
    EXPECT_EQ(canonical_path("New/Deeper", base), base / "New" / "Deeper");
    // ".." removes names, never more than there are.
    EXPECT_EQ(canonical_path("a/../../b", "/base"), fs::path("/b"));
    EXPECT_EQ(canonical_path("/x/./y/..", "/ignored"), fs::path("/x"));

    // An existing ancestor behind a link comes back resolved.
    fs::create_directory(base / "real");
    fs::create_directory_symlink(base / "real", base / "lnk");
    EXPECT_EQ(canonical_path("lnk/missing", base), base / "real" / "missing");
    // ".." is resolved by the text first: lnk/.. is the base itself.
    EXPECT_EQ(canonical_path("lnk/..", base), base);
}

TEST(PathOps, ResolvedLocationFollowsTheLinkBeforeDotDot)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "far" / "inner");
    fs::create_directory_symlink(base / "far" / "inner", base / "lnk");
    EXPECT_EQ(resolved_location("lnk/..", base), base / "far");
    EXPECT_EQ(resolved_location("missing/x", base), base / "missing" / "x");
}

TEST(PathOps, StripVerbatimPrefix)
{
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), "C:\\x");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\unc\\server\\x"), "unc\\server\\x");
    EXPECT_EQ(strip_verbatim_prefix("/home/x"), "/home/x");
    EXPECT_EQ(strip_verbatim_prefix("\\\\server\\x"), "\\\\server\\x");
}

TEST(PathOps, CaseInsensitiveComparisonsByWholeComponents)
{
    EXPECT_TRUE(paths_equal_ci("/Work/Tracks", "/work/tracks"));
    EXPECT_TRUE(paths_equal_ci("/work//tracks/", "/work/tracks"));
    EXPECT_TRUE(paths_equal_ci("/ÀB/台本", "/àb/台本"));
    EXPECT_FALSE(paths_equal_ci("/work", "/work/tracks"));
    EXPECT_FALSE(path_starts_with_ci("/work", "/work/tracks"));
    EXPECT_FALSE(path_starts_with_ci("/work2", "/work"));
    EXPECT_TRUE(path_starts_with_ci("/WORK/lines", "/work"));
    EXPECT_TRUE(path_starts_with_ci("/anything", ""));
    EXPECT_EQ(path_components_lower("İ"), "i\xCC\x87");
}

} // namespace
} // namespace qrn
