#include "qrn-base/path_ops.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
namespace fs = std::filesystem;

// Paths of UTF-8 text: a plain string would be taken byte by byte on Windows.
fs::path P(std::string_view text) { return path_from_utf8(text); }

std::string texts(std::string_view path, PathStyle style)
{
    std::string out;
    for (const auto& c : path_components(path, style)) out += "[" + c.text + "]";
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
        {"a\\b", "[a\\b]"},
        {"C:\\x", "[C:\\x]"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(c.path, PathStyle::posix), c.components) << c.path;
}

TEST(PathOps, WindowsComponents)
{
    const struct {
        const char* path;
        const char* components;
    } cases[] = {
        {"C:\\Work\\Tracks", "[C:][\\][Work][Tracks]"},
        {"c:/work//tracks/", "[c:][\\][work][tracks]"},
        {"C:name", "[C:][name]"},
        {"C:.\\name", "[C:][.][name]"},
        {"\\x\\.\\y", "[\\][x][y]"},
        {".\\台本.txt", "[.][台本.txt]"},
        {"a\\..\\..\\b", "[a][..][..][b]"},
        {"\\\\server\\share\\x", "[\\\\server\\share][\\][x]"},
        {"//server/share", "[//server/share]"},
        {"\\\\?\\C:\\x", "[\\\\?\\C:][\\][x]"},
        {"\\\\?\\UNC\\server\\share\\x", "[\\\\?\\UNC\\server\\share][\\][x]"},
        // After a verbatim prefix only a backslash separates.
        {"\\\\?\\C:\\a/b\\.", "[\\\\?\\C:][\\][a/b][.]"},
        {"\\\\.\\COM1", "[\\\\.\\COM1]"},
        {"\\\\.\\pipe\\x", "[\\\\.\\pipe][\\][x]"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(c.path, PathStyle::windows), c.components) << c.path;
}

TEST(PathOps, LexicallyAbsoluteByEitherGrammar)
{
    const struct {
        PathStyle style;
        const char* path;
        const char* base;
        const char* absolute;
    } cases[] = {
        {PathStyle::posix, "a/../../b", "/base", "/b"},
        {PathStyle::posix, "/x/./y/..", "/ignored", "/x"},
        {PathStyle::posix, "work/new/x.wav", "/base", "/base/work/new/x.wav"},
        {PathStyle::windows, "a\\..\\..\\b", "C:\\base", "C:\\b"},
        {PathStyle::windows, "work\\new\\x.wav", "C:\\base", "C:\\base\\work\\new\\x.wav"},
        {PathStyle::windows, "c:name", "C:\\base", "C:\\base\\name"},
        {PathStyle::windows, "D:name", "C:\\base", "D:name"},
        {PathStyle::windows, "\\top\\.\\x", "C:\\base", "\\top\\x"},
        {PathStyle::windows, "\\\\server\\share\\..\\x", "C:\\base", "\\\\server\\share\\x"},
        {PathStyle::windows, "\\\\?\\C:\\x\\..\\y", "C:\\base", "\\\\?\\C:\\y"},
        {PathStyle::windows, "C:\\..\\..", "D:\\base", "C:\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lexically_absolute(c.path, c.base, c.style), c.absolute) << c.path << " against " << c.base;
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
        EXPECT_EQ(final_name(P(c.path)), c.name) << c.path;
        EXPECT_EQ(file_stem(P(c.path)), c.stem) << c.path;
        EXPECT_EQ(path_to_utf8(with_extension(P(c.path), "ids")), c.ids) << c.path;
    }
#ifdef _WIN32
    EXPECT_EQ(path_to_utf8(with_extension(P("C:台本.txt"), "ids")), "C:台本.ids");
    EXPECT_EQ(path_to_utf8(with_extension(P("sub\\台本.txt"), "ids")), "sub\\台本.ids");
    EXPECT_EQ(path_to_utf8(script_folder(P("sub\\台本.txt"))), "sub");
    EXPECT_EQ(path_to_utf8(script_folder(P("C:台本.txt"))), "C:");
    EXPECT_FALSE(final_name(P("C:\\")));
#endif
    EXPECT_EQ(script_folder(P("台本.txt")), fs::path("."));
    EXPECT_EQ(path_to_utf8(script_folder(P("sub/台本.txt"))), "sub");
}

TEST(PathOps, CanonicalPathResolvesWhatExistsAndKeepsTheMissingTailAsTyped)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directory(base / "work");
    EXPECT_EQ(canonical_path("work/new/x.wav", base), base / "work" / "new" / "x.wav");
    EXPECT_EQ(canonical_path("New/Deeper", base), base / "New" / "Deeper");
    EXPECT_EQ(canonical_path(P("work/新しい/台本.txt"), base), base / "work" / P("新しい") / P("台本.txt"));
    // ".." removes names, never more than there are.
#ifdef _WIN32
    EXPECT_EQ(canonical_path("a\\..\\..\\b", "C:\\base"), fs::path("C:\\b"));
    EXPECT_EQ(canonical_path("C:\\x\\.\\y\\..", "D:\\ignored"), fs::path("C:\\x"));
    // The system's answer comes without its verbatim prefix, in the letters it stores.
    EXPECT_EQ(canonical_path(fs::path("\\\\?\\") += base, "C:\\"), base);
    EXPECT_EQ(canonical_path("WORK", base), base / "work");
#else
    EXPECT_EQ(canonical_path("a/../../b", "/base"), fs::path("/b"));
    EXPECT_EQ(canonical_path("/x/./y/..", "/ignored"), fs::path("/x"));
#endif

    // An existing ancestor behind a link comes back resolved.
    fs::create_directory(base / "real");
    if (const auto why = testing::make_link(base / "real", base / "lnk", true); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(canonical_path("lnk/missing", base), base / "real" / "missing");
    // ".." is resolved by the text first: lnk/.. is the base itself.
    EXPECT_EQ(canonical_path("lnk/..", base), base);
}

TEST(PathOps, ResolvedLocationFollowsTheLinkBeforeDotDot)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "far" / "inner");
    EXPECT_EQ(resolved_location("missing/x", base), base / "missing" / "x");
    if (const auto why = testing::make_link(base / "far" / "inner", base / "lnk", true); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(resolved_location("lnk/..", base), base / "far");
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
    EXPECT_TRUE(paths_equal_ci(P("/ÀB/台本"), P("/àb/台本")));
    EXPECT_FALSE(paths_equal_ci("/work", "/work/tracks"));
    EXPECT_FALSE(path_starts_with_ci("/work", "/work/tracks"));
    EXPECT_FALSE(path_starts_with_ci("/work2", "/work"));
    EXPECT_TRUE(path_starts_with_ci("/WORK/lines", "/work"));
    EXPECT_TRUE(path_starts_with_ci("/anything", ""));
    EXPECT_EQ(path_components_lower("İ"), "i\xCC\x87");
#ifdef _WIN32
    EXPECT_TRUE(paths_equal_ci("C:\\Work\\Tracks", "c:\\work\\tracks"));
    EXPECT_TRUE(paths_equal_ci("C:/Work/Tracks/", "c:\\work\\tracks"));
    EXPECT_FALSE(path_starts_with_ci("C:\\work", "C:\\work\\tracks"));
    EXPECT_FALSE(path_starts_with_ci("C:\\work2", "C:\\work"));
    EXPECT_FALSE(paths_equal_ci("C:\\work", "D:\\work"));
    EXPECT_FALSE(paths_equal_ci("C:work", "C:\\work"));
#endif
}

} // namespace
} // namespace qrn
