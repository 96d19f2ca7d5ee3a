/*
 * Fills lines greedily as deques of unit indices, then visits the breaks in order. At each break
 * adjust_break moves units from the end of one line to the start of the next, and any overflow
 * this causes is pushed on to the line after, which the next break then adjusts in turn. The final
 * lines become (first, end) ranges. Deques are used because moved units are pushed at the front.
 */
#include "qrn-render/kinsoku.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include "qrn-base/text.hpp"
#include "qrn-render/pixels.hpp"

namespace qrn {

namespace {

// The tolerance is added to the limit once, in break_lines.
constexpr float tolerance = FIT_TOLERANCE;

using Line = std::deque<std::size_t>;

std::optional<char32_t> first_char(std::string_view text)
{
    const auto cp = decode_utf8(text, 0);
    return cp ? std::optional(cp->value) : std::nullopt;
}

std::optional<char32_t> last_char(std::string_view text)
{
    std::size_t start = text.size();
    // Steps back over continuation bytes to the lead byte, at most four bytes; if the decoded
    // character does not end exactly at the text's end, there is no last character.
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    const auto cp = decode_utf8(text, start);
    return cp && start + cp->length == text.size() ? std::optional(cp->value) : std::nullopt;
}

template <std::size_t N>
bool in_table(const std::array<char32_t, N>& table, std::optional<char32_t> cp)
{
    return cp && std::ranges::find(table, *cp) != table.end();
}

float line_length(const std::vector<BreakUnit>& units, const Line& line)
{
    float sum = 0;
    for (const std::size_t i : line) sum += units[i].advance;
    return sum;
}

std::vector<Line> fill_greedily(const std::vector<BreakUnit>& units, float bound)
{
    std::vector<Line> lines(1);
    float running = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A new line starts only after a non-empty one, so a unit wider than the bound still gets
        // a line to itself and no line is left empty.
        if (!lines.back().empty() && running + units[i].advance > bound) {
            lines.emplace_back();
            running = 0;
        }
        lines.back().push_back(i);
        running += units[i].advance;
    }
    return lines;
}

void move_last_to_next(Line& from, Line& to)
{
    to.push_front(from.back());
    from.pop_back();
}

// The rules at the break after line k: at most two units cross it, and when
// the break is still bad after them, both lines go back as they were.
void adjust_break(const std::vector<BreakUnit>& units, Line& line, Line& next)
{
    const Line kept_line = line;
    const Line kept_next = next;
    int moves = 0;
    // The end rule is applied once, then the start rule until two units have moved; `line.size() >
    // 1` keeps at least one unit behind.
    if (line.size() > 1 && units[line.back()].no_line_end) {
        move_last_to_next(line, next);
        ++moves;
    }
    while (moves < 2 && line.size() > 1 && units[next.front()].no_line_start) {
        move_last_to_next(line, next);
        ++moves;
    }
    // The guards above keep both lines non-empty; reaching here breaks that rule.
    if (line.empty() || next.empty()) {
        std::fputs("列は空にならない\n", stderr);
        std::abort();
    }
    // Three start-forbidden units in a row, for instance, still leave the next line badly started
    // after two moves, so both lines are put back.
    if (units[line.back()].no_line_end || units[next.front()].no_line_start) {
        line = kept_line;
        next = kept_next;
    }
}

} // namespace

BreakUnit mark_kinsoku_units(std::string_view text, float advance)
{
    if (text.empty()) return {advance, false, false};
    return {advance, in_table(NO_LINE_START, first_char(text)), in_table(NO_LINE_END, last_char(text))};
}

std::vector<std::pair<std::size_t, std::size_t>> break_lines(const std::vector<BreakUnit>& units, float limit)
{
    if (units.empty()) return {};
    const float bound = limit + tolerance;
    auto lines = fill_greedily(units, bound);
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        adjust_break(units, lines[k], lines[k + 1]);
        // Whatever the rules did, the next line must fit again: its last
        // units go on to the line after it.
        while (lines[k + 1].size() > 1 && line_length(units, lines[k + 1]) > bound) {
            if (k + 2 == lines.size()) lines.emplace_back();
            move_last_to_next(lines[k + 1], lines[k + 2]);
        }
    }
    std::vector<std::vector<std::size_t>> indices;
    indices.reserve(lines.size());
    for (const auto& line : lines) indices.emplace_back(line.begin(), line.end());
    return kinsoku_break_ranges(indices);
}

std::vector<std::pair<std::size_t, std::size_t>> kinsoku_break_ranges(
    const std::vector<std::vector<std::size_t>>& lines)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(lines.size());
    for (const auto& line : lines) {
        if (line.empty()) continue;
        // Each line is taken to hold consecutive indices, so its front and back + 1 bound it;
        // lines from break_lines are never empty.
        ranges.emplace_back(line.front(), line.back() + 1);
    }
    return ranges;
}

} // namespace qrn
