/*
 * Checks the kinsoku line-breaking rules: the two character tables, the per-unit flags that
 * mark_kinsoku_units and kinsoku_unit_flags take from a unit's first and last character, and
 * break_lines. break_lines turns flagged units with advances into consecutive [first, end) line
 * ranges under a width limit. Letter patterns build flagged units, so each break rule can be
 * tested on its own. A seeded random run checks that every unit lands on exactly one line.
 */
#include "qrn-render/kinsoku.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qrn {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(KinsokuTables, HoldExactlyTheseCharacters)
{
    // EXPECT_EQ on std::array compares element by element, so the tables must hold these
    // characters in this order, not merely the same set.
    const std::array<char32_t, 48> start = {
        0x3001, 0x3002, 0x002C, 0x002E, 0x30FB, 0x003A, 0x003B, 0x003F, 0x0021, 0x30FC, 0x300D, 0x300F,
        0x0029, 0x3011, 0x3009, 0x300B, 0x3015, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083,
        0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
        0x30EE, 0x30F5, 0x30F6, 0x3005, 0x301C, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0xFF09,
    };
    const std::array<char32_t, 8> end = {0x300C, 0x300E, 0x0028, 0x3010, 0x3008, 0x300A, 0x3014, 0xFF08};
    EXPECT_EQ(NO_LINE_START, start);
    EXPECT_EQ(NO_LINE_END, end);
}

TEST(KinsokuFlags, FirstCharacterStartsLastCharacterEnds)
{
    struct Case {
        std::string text;
        bool no_start;
        bool no_end;
    };
    // no_start comes from the first character and no_end from the last. So the two-character "」「"
    // sets both flags, "あ。" and "「あ" set neither, and the empty string sets neither.
    const Case cases[] = {
        {"。", true, false},  {"〜", true, false},  {"ー", true, false},  {"ッ", true, false},
        {",", true, false},   {")", true, false},   {"「", false, true}, {"(", false, true},
        {"（", false, true},  {"」「", true, true}, {"あ。", false, false}, {"「あ", false, false}, {"あ「", false, true},
        // Other brackets and the fullwidth tilde are ordinary.
        {"[", false, false},  {"]", false, false},  {"“", false, false}, {"”", false, false},
        {"～", false, false}, {"", false, false},   {"あ", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The advance passed in is carried through unchanged, so equality here checks only the two
        // flags added to it.
        EXPECT_EQ(mark_kinsoku_units(c.text, 3.5f), (BreakUnit{3.5f, c.no_start, c.no_end}));
    }
    struct Unit {
        std::string text;
        float advance;
    };
    const std::vector<Unit> units = {{"あ", 1}, {"。", 2}, {"「", 3}};
    // kinsoku_unit_flags works on a vector of this test-local Unit type, reading its text and
    // advance, and returns one BreakUnit per element in the same order.
    EXPECT_EQ(kinsoku_unit_flags(units),
              (std::vector<BreakUnit>{{1, false, false}, {2, true, false}, {3, false, true}}));
}

// Units of advance 1 from a pattern: '.' an ordinary character, 's' one that
// may not start a line, 'e' one that may not end a line, 'b' one that may do
// neither (a unit "」「"), 'W' a wide one (3).
std::vector<BreakUnit> units_of(std::string_view pattern)
{
    std::vector<BreakUnit> units;
    // Any letter other than 'W' gets advance 1, and letters not listed in the pattern key are
    // ordinary.
    for (const char c : pattern) units.push_back({c == 'W' ? 3.0f : 1.0f, c == 's' || c == 'b', c == 'e' || c == 'b'});
    return units;
}

TEST(BreakLines, FollowsTheRulesAtEveryBreak)
{
    struct Case {
        const char* name;
        std::string pattern;
        float limit;
        Ranges lines;
    };
    // Worked case "...s.." at limit 3: greedy would break after three units, but then the 's' at
    // index 3 would open line two. So the unit before it moves down, giving {0,2}, then {2,5}
    // holds ".s.", and the last unit spills to {5,6}. In "..W.." at limit 2, the W of advance 3
    // cannot fit anywhere and takes {2,3} alone.
    const Case cases[] = {
        {"greedy", "......", 3, {{0, 3}, {3, 6}}},
        {"full stop at a line start takes the character before it", "....s.", 4, {{0, 3}, {3, 6}}},
        {"a move that overflows pushes on into a new line", "...s..", 3, {{0, 2}, {2, 5}, {5, 6}}},
        {"bracket and full stop across the break: two moves", "..ss..", 3, {{0, 1}, {1, 4}, {4, 6}}},
        {"a third move would be needed: put back", ".sss..", 3, {{0, 3}, {3, 6}}},
        {"opening bracket at a line end moves down and stays", "..e...", 3, {{0, 2}, {2, 5}, {5, 6}}},
        {"end rule, then the start rule on the moved unit", "..b...", 3, {{0, 1}, {1, 4}, {4, 6}}},
        {"a single unit is never given up", ".s", 1, {{0, 1}, {1, 2}}},
        {"the break after an overflow is treated in turn", "...s.s..", 3, {{0, 2}, {2, 4}, {4, 7}, {7, 8}}},
        {"a wide unit stands alone and is never pushed", "..W..", 2, {{0, 2}, {2, 3}, {3, 5}}},
        {"limit 0 puts every unit on its own line", "s.e", 0, {{0, 1}, {1, 2}, {2, 3}}},
        {"negative limit", "...", -5, {{0, 1}, {1, 2}, {2, 3}}},
        {"empty", "", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ranges are [first, end) indices into the unit vector.
        EXPECT_EQ(break_lines(units_of(c.pattern), c.limit), c.lines);
    }
}

TEST(BreakLines, ToleranceIsOneThousandth)
{
    const std::vector<BreakUnit> units = {{1.0f, false, false}, {1.0f, false, false}};
    // A limit of 2 - 0.0005 still takes both units, because the overflow of 0.0005 is inside the
    // 0.001 tolerance; 2 - 0.002 overflows by 0.002 and splits.
    EXPECT_EQ(break_lines(units, 2.0f - 0.0005f), (Ranges{{0, 2}}));
    EXPECT_EQ(break_lines(units, 2.0f - 0.002f), (Ranges{{0, 1}, {1, 2}}));
}

TEST(BreakLines, RangesAreConsecutiveAndCoverEveryUnit)
{
    // Seed 7 makes the 500 rounds repeatable. Sizes cycle through 0 to 39, so empty input is
    // included, and limits range from 0 up to 9.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<float> advance(0.0f, 3.0f);
    for (int round = 0; round < 500; ++round) {
        std::vector<BreakUnit> units(static_cast<std::size_t>(round % 40));
        for (auto& unit : units) unit = {advance(random), kind(random) == 0, kind(random) == 1};
        const float limit = advance(random) * 3;
        const auto lines = break_lines(units, limit);
        std::size_t next = 0;
        for (const auto& [first, end] : lines) {
            // Each range must start where the last ended and be non-empty, and the final end must
            // equal the unit count, so no unit is skipped or repeated.
            ASSERT_EQ(first, next);
            ASSERT_LT(first, end);
            next = end;
        }
        ASSERT_EQ(next, units.size());
    }
}

TEST(BreakLines, RangesOfLineIndexLists)
{
    // Each inner list holds the unit indices of one line, and its range runs from the first index
    // to one past the last: {3,4,5} gives {3,6}.
    EXPECT_EQ(kinsoku_break_ranges({{0, 1}, {2}, {3, 4, 5}}), (Ranges{{0, 2}, {2, 3}, {3, 6}}));
}

} // namespace
} // namespace qrn
