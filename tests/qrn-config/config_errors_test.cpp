#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/fixtures.hpp"
#include "config_test_support.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-config/config_toml.hpp"

namespace qrn {
namespace {

std::string load_error(const std::string& bytes)
{
    const auto loaded = load_config_text(bytes);
    return loaded ? "(loaded)" : loaded.error().to_string();
}

// Each errors/<name>.toml fails to load with the text of <name>.expected.
TEST(ConfigErrors, MatchGoldenTexts)
{
    const std::filesystem::path folder = testing::fixture_path("config/errors");
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".toml") continue;
        const std::string stem = path_to_utf8(entry.path().stem());
        const std::string expected = testing::read_fixture("config/errors/" + stem + ".expected");
        EXPECT_EQ(load_error(testing::read_fixture("config/errors/" + stem + ".toml")), expected) << stem;
        ++checked;
    }
    EXPECT_GE(checked, 13u);
}

TEST(ConfigErrors, SourceLineKeepsItsCarriageReturn)
{
    EXPECT_EQ(load_error("[render]\r\nwidth = \"x\"\r\n"),
              "TOML parse error at line 2, column 9\n"
              "  |\n"
              "2 | width = \"x\"\r\n"
              "  |         ^^^\n"
              "invalid type: string \"x\", expected u32\n");
}

TEST(ConfigErrors, FileWithByteOrderMarkReadsAsWithout)
{
    const std::string text = "[render]\nwidth = 1.5\n";
    EXPECT_EQ(load_error("\xEF\xBB\xBF" + text), load_error(text));
}

TEST(ConfigErrors, TextThatIsNotUtf8)
{
    for (const std::string bytes : {"\x90\xdd\x92\xe8", "[audio]\nx = \"\xC0\xAF\"\n", "a = 1\n\xED\xA0\x80"})
        EXPECT_EQ(load_error(bytes), "stream did not contain valid UTF-8");
}

struct FaultCase {
    std::string text;
    Span span;
    std::string lines; // the three lines after the first
};

TEST(ConfigErrors, CaretsFollowTheSpanWithinTheLine)
{
    const std::vector<FaultCase> cases = {
        // One caret per byte of the span.
        {"ab = \"日本\"\n", {5, 13}, "  |\n1 | ab = \"日本\"\n  |      ^^^^^^^^\n"},
        // Column in characters, even after wide text.
        {"\"名\" = 12345\n", {8, 13}, "  |\n1 | \"名\" = 12345\n  |       ^^^^^\n"},
        // No more carets than the line has bytes from the column on.
        {"key = [\n 1,\n]\n", {6, 14}, "  |\n1 | key = [\n  |       ^\n"},
        // An empty span, or one at the very end, still shows one caret.
        {"a = ", {4, 4}, "  |\n1 | a = \n  |     ^\n"},
        {"x\ny\n", {4, 4}, "  |\n3 | \n  | ^\n"},
        // The line feed ending a line belongs to that line.
        {"a\nbc\n", {4, 5}, "  |\n2 | bc\n  |   ^\n"},
    };
    for (const FaultCase& c : cases) {
        const std::string text = format_toml_fault(c.text, {c.span, "m"});
        const std::size_t first = text.find('\n') + 1;
        EXPECT_EQ(text.substr(first, text.size() - first - 2), c.lines) << c.text;
        EXPECT_TRUE(text.ends_with("\nm\n"));
    }
}

TEST(ConfigErrors, PositionsCountLineFeedsAndCharacters)
{
    const std::string text = "a\r\nbc日本d\n\nx";
    const std::vector<std::pair<std::size_t, TextPosition>> cases = {
        {0, {1, 1}}, {1, {1, 2}}, {2, {1, 3}}, {3, {2, 1}}, {5, {2, 3}}, {8, {2, 4}},
        {11, {2, 5}}, {12, {2, 6}}, {13, {3, 1}}, {14, {4, 1}}, {15, {4, 2}}, {99, {4, 2}},
    };
    for (const auto& [offset, expected] : cases) {
        const TextPosition got = position_of(text, offset);
        EXPECT_EQ(got.line, expected.line) << offset;
        EXPECT_EQ(got.column, expected.column) << offset;
    }
}

TEST(ConfigErrors, KeysNestedFarTooDeeplyAreRefused)
{
    std::string key = "a";
    for (int i = 0; i < 50000; ++i) key += ".a";
    // The 1001st dot of the key is refused.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {key + " = 1\n", 2002}, {"[" + key + "]\n", 2003}, {"x = { " + key + " = 1 }\n", 2008}};
    for (const auto& [text, column] : cases) {
        const std::string error = load_error(text);
        EXPECT_TRUE(error.starts_with("TOML parse error at line 1, column " + std::to_string(column) + "\n"))
            << error.substr(0, 200);
        EXPECT_TRUE(error.ends_with("keys nested this deeply are not supported\n"));
    }
    // Only the dots of keys count: those of a header, of a dotted key and of
    // the keys of an inline table, also inside an array.
    std::string inline_keys = "x = [{ b = 1 }, {";
    for (int i = 0; i < 1001; ++i) inline_keys += " k" + std::to_string(i) + ".v = 1,";
    inline_keys += " z = 1 }]\n";
    EXPECT_TRUE(load_error(inline_keys).ends_with("keys nested this deeply are not supported\n"));
    // Decimal points of values never do: a 1,001-float array under an unknown
    // key, on one line or on several.
    std::string floats = "x = [";
    for (int i = 0; i < 1001; ++i) floats += "0.5, ";
    floats += "1.5]\n";
    std::string inline_floats = "y = { a = [";
    for (int i = 0; i < 1001; ++i) inline_floats += "2.5, ";
    inline_floats += "0.0], b.c = 1.5 }\n";
    for (const std::string& values : {floats, inline_floats, "z = [\n" + floats.substr(4) + "]\n"}) {
        const auto read = load_config_text(values + std::string(builtin_config_text()));
        EXPECT_TRUE(read) << read.error().to_string().substr(0, 300);
    }
    // Dots inside strings and comments do not count.
    const std::string dots(5000, '.');
    const auto loaded = load_config_text("[audio] # " + dots + "\nsample_rate = 48000\nmicrophone_spacing = 0.2\n"
                                         "sound_speed = 340.0\nair_absorption_coeff = 0.05\nroom_size = 0.1\n"
                                         "reverb_wet = 1.0\nreference_dist = 1.0\nmic_directivity = 0.5\n"
                                         "mic_angle = 30.0\n[bgm]\ncrossfade_s = 3.0\nse_fade_out_s = 0.05\n"
                                         "[prompts]\nstyle = \"" + dots + "\"\nsuffix = '''\n" + dots + "'''\n");
    ASSERT_TRUE(loaded) << loaded.error().to_string().substr(0, 300);
    EXPECT_EQ(loaded->prompts.style, dots);
}

} // namespace
} // namespace qrn
