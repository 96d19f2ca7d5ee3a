#pragma once
// Japanese line breaking: lines are filled greedily up to a length limit,
// then single units move across each break so that, where they can, no line
// starts with closing punctuation, small kana or the prolonged sound mark and
// no line ends with an opening bracket. "Line" is a column in vertical text.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace qrn {

// The characters that may not begin a line, in the tables' order.
inline constexpr std::array<char32_t, 48> NO_LINE_START = {
    U'、', U'。', U',', U'.', U'・', U':', U';', U'?', U'!', U'ー', U'」', U'』', U')', U'】', U'〉', U'》',
    U'〕', U'ぁ', U'ぃ', U'ぅ', U'ぇ', U'ぉ', U'っ', U'ゃ', U'ゅ', U'ょ', U'ゎ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ',
    U'ッ', U'ャ', U'ュ', U'ョ', U'ヮ', U'ヵ', U'ヶ', U'々', U'〜', U'，', U'．', U'：', U'；', U'？', U'！', U'）',
};
// The characters that may not end a line.
inline constexpr std::array<char32_t, 8> NO_LINE_END = {
    U'「', U'『', U'(', U'【', U'〈', U'《', U'〔', U'（',
};

struct BreakUnit {
    float advance = 0; // extent along the line, pixels
    bool no_line_start = false;
    bool no_line_end = false;

    friend bool operator==(const BreakUnit&, const BreakUnit&) = default;
};

// A line of a layout: units [first, end) and the sum of their advances.
struct LineSpan {
    std::size_t first = 0;
    std::size_t end = 0;
    float extent = 0;

    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// The flags of one unit from its text: the first character for the start
// rule, the last for the end rule. An empty text has neither.
BreakUnit mark_kinsoku_units(std::string_view text, float advance);

// One BreakUnit per unit of a layout (anything with `text` and `advance`).
template <class Units>
std::vector<BreakUnit> kinsoku_unit_flags(const Units& units)
{
    std::vector<BreakUnit> flags;
    flags.reserve(units.size());
    for (const auto& unit : units) flags.push_back(mark_kinsoku_units(unit.text, unit.advance));
    return flags;
}

// The lines as (first unit, end unit) ranges, in order, covering every unit.
// A length fits when it is at most limit + 0.001; any limit gives a result.
std::vector<std::pair<std::size_t, std::size_t>> break_lines(const std::vector<BreakUnit>& units, float limit);

// The ranges of lines held as lists of consecutive unit indices.
std::vector<std::pair<std::size_t, std::size_t>> kinsoku_break_ranges(
    const std::vector<std::vector<std::size_t>>& lines);

// The ranges as spans whose extent is the sum of their units' advances,
// summed in unit order.
template <class Units>
std::vector<LineSpan> line_spans(const Units& units, const std::vector<std::pair<std::size_t, std::size_t>>& ranges)
{
    std::vector<LineSpan> spans;
    spans.reserve(ranges.size());
    for (const auto& [first, end] : ranges) {
        float extent = 0;
        for (std::size_t i = first; i < end; ++i) extent += units[i].advance;
        spans.push_back({first, end, extent});
    }
    return spans;
}

} // namespace qrn
