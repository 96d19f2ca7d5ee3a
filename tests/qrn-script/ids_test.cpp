/*
 * Tests formatting and parsing of scene, line, cut and note IDs and of line references. Formatting
 * pads scene, cut and note numbers to two digits and line numbers to three, and prints longer
 * numbers in full. The parsers accept any number of leading zeros up to the 32-bit limit. They
 * reject signs, spaces, lower case, full-width digits and trailing text.
 */
#include "qrn-script/ids.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(Ids, FormsArePaddedAndLongNumbersKept)
{
    EXPECT_EQ(format_scene_id(0), "S00");
    EXPECT_EQ(format_scene_id(123), "S123");
    EXPECT_EQ(format_line_id({1, 1}), "S01-L001");
    EXPECT_EQ(format_line_id({1, 1000}), "S01-L1000");
    // The file form uses an underscore where the display form uses a hyphen.
    EXPECT_EQ(format_line_file_id({1, 1000}), "S01_L1000");
    EXPECT_EQ(format_cut_id(2, 3), "S02-C03");
    EXPECT_EQ(format_note_id(1, 1), "S01-N01");
    EXPECT_EQ(format_line_id({4294967295u, 4294967295u}), "S4294967295-L4294967295");
}

TEST(Ids, ParseLineId)
{
    // sep names the separator between scene and line, so each text parses only with its own form.
    struct Case { const char* text; const char* sep; std::optional<LineId> want; };
    const Case cases[] = {
        {"S01-L001", "-L", LineId{1, 1}},
        {"S1-L1", "-L", LineId{1, 1}},
        {"S0001-L000001", "-L", LineId{1, 1}},
        {"S4294967295-L4294967295", "-L", LineId{4294967295u, 4294967295u}},
        {"S01_L001", "_L", LineId{1, 1}},
        {"S4294967296-L1", "-L", std::nullopt},
        {"S01_L001", "-L", std::nullopt},
        {"S01-L001", "_L", std::nullopt},
        {"S01-L001a", "-L", std::nullopt},
        {"S01-L002-L003", "-L", std::nullopt},
        {"S-L001", "-L", std::nullopt},
        {"S01-L", "-L", std::nullopt},
        {" S01-L001", "-L", std::nullopt},
        {"s01-L001", "-L", std::nullopt},
        {"S01-l001", "-L", std::nullopt},
        {"S０１-L001", "-L", std::nullopt},
        {"", "-L", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_line_id(c.text, c.sep), c.want);
    }
}

TEST(Ids, ParseSceneAndBracketNumbers)
{
    EXPECT_EQ(parse_scene_number("S02"), 2u);
    EXPECT_EQ(parse_scene_number("S0"), 0u);
    for (const char* bad : {"S", "S2a", "[S02]", "S+2", "s02", ""})
        EXPECT_EQ(parse_scene_number(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_bracket_number("[C02]", "C"), 2u);
    EXPECT_EQ(parse_bracket_number("[C2]", "C"), 2u);
    EXPECT_EQ(parse_bracket_number("[C0]", "C"), 0u);
    EXPECT_EQ(parse_bracket_number("[N01]", "N"), 1u);
    for (const char* bad : {"[C]", "[c02]", "[C 02]", "[C+2]", "[N02]", "[C02]x", "[]", "[", "C02"})
        EXPECT_EQ(parse_bracket_number(bad, "C"), std::nullopt) << bad;
}

TEST(Ids, SplitLineIdPrefix)
{
    struct Case { const char* line; std::optional<LineId> id; const char* rest; };
    // Only an exact bracketed display ID followed by optional white space (ASCII or U+3000) is
    // split off. Otherwise id is empty and rest is the whole line unchanged.
    const Case cases[] = {
        {"[S01-L001] 太郎：こんにちは", LineId{1, 1}, "太郎：こんにちは"},
        {"[S01-L001]text", LineId{1, 1}, "text"},
        {"[S01-L001]\u3000text", LineId{1, 1}, "text"},
        {"[ S01-L001 ] text", std::nullopt, "[ S01-L001 ] text"},
        {"[S01-L001 text", std::nullopt, "[S01-L001 text"},
        {"太郎：こんにちは", std::nullopt, "太郎：こんにちは"},
        {"[S01_L001] x", std::nullopt, "[S01_L001] x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = split_line_id_prefix(c.line);
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.rest, c.rest);
    }
}

TEST(Ids, ParseLineRef)
{
    struct Case { const char* text; std::optional<LineRef> want; };
    // A reference holds an optional scene, a line and a signed offset. The offset comes from a
    // trailing "+n" or "-n" and defaults to 0. The whole reference may be surrounded by spaces,
    // but nothing may sit inside it.
    const Case cases[] = {
        {"L003", LineRef{std::nullopt, 3, 0}},
        {"L003+500", LineRef{std::nullopt, 3, 500}},
        {"S02-L003-250", LineRef{2u, 3, -250}},
        {"S2-L3", LineRef{2u, 3, 0}},
        {"L3-0", LineRef{std::nullopt, 3, 0}},
        {" L003 ", LineRef{std::nullopt, 3, 0}},
        {"S00-L001", LineRef{0u, 1, 0}},
        {"L1-4294967295", LineRef{std::nullopt, 1, -4294967295LL}},
        {"L1+4294967296", std::nullopt},
        {"L", std::nullopt}, {"L+500", std::nullopt}, {"L003+", std::nullopt}, {"L003+-5", std::nullopt},
        {"L003+5ms", std::nullopt}, {"l003", std::nullopt}, {"003", std::nullopt}, {"S02L003", std::nullopt},
        {"Sx-L003", std::nullopt}, {"L01-L003", std::nullopt}, {"L003 +500", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_line_ref(c.text), c.want);
    }
}

} // namespace
} // namespace qrn
