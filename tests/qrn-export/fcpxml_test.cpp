#include "qrn-export/fcpxml.hpp"

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>

#include <limits>
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return testing::read_file(fs::path(testing::built::fixtures) / "build" / name); }

// The folder is UTF-8 text, also on Windows.
std::vector<FcpxmlTrack> stems(const std::string& folder)
{
    const auto track = [&](const char* name) { return path_from_utf8(folder + "/tracks/" + name); };
    return {{"dialogue", track("dialogue.wav")}, {"bgm", track("bgm.wav")}, {"se", track("se.wav")}};
}

// Paths that do not exist here are used as given, so these documents are fixed.
TEST(Fcpxml, LinuxPathsAt30Fps)
{
    const std::string text =
        write_fcpxml("番組 & \"特別\"'版' <1>", 48'000 * 61 + 1, stems("/nonexistent-qrn/プロジェクト 1"), false);
    EXPECT_EQ(text, fixture("linux.fcpxml"));
}

TEST(Fcpxml, WindowsPathsAt2997Fps)
{
    const std::string text = write_fcpxml("script", 48'000, stems("C:/Users/作者/My Show"), true);
    EXPECT_EQ(text, fixture("windows_2997.fcpxml"));
}

TEST(Fcpxml, ExistingFilesAreNamedByTheirCanonicalPath)
{
    testing::TempDir dir;
    fs::create_directories(dir / "real" / "tracks");
    testing::write_file(dir / "real" / "tracks" / "dialogue.wav", "x");
    if (const auto why = testing::make_link(dir / "real", dir / "linked", true); !why.empty()) GTEST_SKIP() << why;
    const fs::path real = fs::canonical(dir / "real" / "tracks" / "dialogue.wav");
    const std::vector<FcpxmlTrack> tracks{{"dialogue", dir / "linked" / "tracks" / ".." / "tracks" / "dialogue.wav"}};
    const std::string text = write_fcpxml("p", 0, tracks, false);
    EXPECT_NE(text.find("name=\"dialogue.wav\" src=\"" + file_url(path_to_utf8(real)) + "\""), std::string::npos) << text;
    EXPECT_EQ(file_url(path_to_utf8(real)), "file://" + path_to_utf8(real)) << "a temporary folder needs no escapes";
}

TEST(Fcpxml, DurationInThirtyThousandthsRoundedUp)
{
    struct Case {
        std::int64_t frames;
        std::string d;
    };
    const Case cases[] = {
        {48'000, "30000"}, {1, "1"}, {0, "0"}, {-48'000, "0"}, {9, "6"},
        {std::numeric_limits<std::int64_t>::max(), "1152921504606846976"},
    };
    for (const Case& c : cases) {
        const std::string text = write_fcpxml("p", c.frames, {}, true);
        EXPECT_NE(text.find("<sequence format=\"r1\" duration=\"" + c.d + "/30000s\">"), std::string::npos) << c.frames;
        EXPECT_NE(text.find("<gap name=\"Gap\" offset=\"0s\" duration=\"" + c.d + "/30000s\">"), std::string::npos);
    }
}

TEST(Fcpxml, FileUrls)
{
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {R"(C:\Voice\a b.wav)", "file:///C:/Voice/a%20b.wav"},
        {R"(\\?\C:\Voice\a b.wav)", "file:///C:/Voice/a%20b.wav"},
        {R"(\\?\UNC\server\share\x.wav)", "file://server/share/x.wav"},
        {R"(\\server\share\x.wav)", "file://server/share/x.wav"},
        {"/home/u/プロ/x.wav", "file:///home/u/%E3%83%97%E3%83%AD/x.wav"},
        {"relative/x.wav", "file:///relative/x.wav"},
        {"", "file:///"},
        {"/", "file:///"},
        {"//", "file://"},
        {"c:", "file:///c:"},
        {"1:/x", "file:///1%3A/x"},
        {"/a:b", "file:///a%3Ab"},
        {R"(C:\a:b)", "file:///C:/a%3Ab"},
        {"/A-z_0.9~/%#?&'+", "file:///A-z_0.9~/%25%23%3F%26%27%2B"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

TEST(Fcpxml, EscapesForAttributes)
{
    EXPECT_EQ(escape_xml("a&<>\"'b"), "a&amp;&lt;&gt;&quot;'b");
    EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape_xml("日本語"), "日本語");
}

} // namespace
} // namespace qrn
