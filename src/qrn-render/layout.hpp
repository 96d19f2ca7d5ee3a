#pragma once
// Vertical text for speech bubbles and stage-direction boxes: columns run top
// to bottom and are read right to left. Japanese and other non-ASCII text
// stands upright in the face's vertical forms, a run of printable ASCII lies
// a quarter turn clockwise along the column, and a number of one or two ASCII
// digits sits across the column in one em (tate-chu-yoko). Nothing is kept
// between calls: every question lays the text out anew.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-render/font.hpp"
#include "qrn-render/kinsoku.hpp"

namespace qrn {

struct TextStyle {
    const FontFace& font;
    float font_size = 0;         // pixels per em; also a column's width
    float line_spacing = 0;      // gap between columns, as a ratio of font_size
    std::uint32_t padding = 0;   // inner margin of the box on each side
    std::uint32_t max_height = 0; // the tallest column measure_text_box lays out
};

enum class RunKind { Upright, Sideways, TateChuYoko };

struct PlacedGlyph {
    RunKind kind = RunKind::Upright;
    float x_scale = 1; // horizontal compression of a TateChuYoko glyph
    float x = 0;       // glyph origin: pixels from the column's left edge
    float y = 0;       // and down from the top of its unit
    std::uint16_t glyph_id = 0;
};

// The smallest piece of text never split across columns.
struct LayoutUnit {
    std::string text;
    std::vector<PlacedGlyph> glyphs; // in shaping order
    float advance = 0;               // extent down the column, pixels
};

struct ColumnLayout {
    std::vector<LayoutUnit> units;
    std::vector<LineSpan> columns;
    float width = 0;  // n columns of font_size with gaps of font_size * line_spacing
    float height = 0; // the longest column
};

struct TextRun {
    RunKind kind;
    std::size_t begin; // byte range in the text
    std::size_t end;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Maximal runs of printable ASCII (the space included) or of anything else.
// A printable-ASCII run of one or two digits is TateChuYoko, any other
// Sideways; the rest stand Upright.
std::vector<TextRun> split_runs(std::string_view text);

std::vector<LayoutUnit> layout_vertical(const TextStyle& style, std::string_view text);
ColumnLayout layout_columns(const TextStyle& style, std::string_view text, float column_limit);

// Whether the text fits a box of this size inside the style's padding.
bool text_fits_box(const TextStyle& style, std::string_view text, std::uint32_t box_width, std::uint32_t box_height);

struct BoxSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const BoxSize&, const BoxSize&) = default;
};

// The box the text needs with columns no taller than max_height (a single
// unit taller than that still gets its room), padding included.
BoxSize measure_text_box(const TextStyle& style, std::string_view text);

} // namespace qrn
