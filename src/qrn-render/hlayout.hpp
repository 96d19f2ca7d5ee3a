#pragma once
// Horizontal text for subtitles and speaker labels: shaped left to right and
// broken into lines with the same rules as the vertical columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-render/font.hpp"
#include "qrn-render/kinsoku.hpp"

namespace qrn {

struct HorizontalGlyph {
    float x = 0; // glyph origin from the unit's start on the baseline, pixels
    float y = 0; // y downwards
    std::uint16_t glyph_id = 0;
};

struct HorizontalUnit {
    std::string text;
    std::vector<HorizontalGlyph> glyphs;
    float advance = 0; // width, pixels
};

struct HorizontalLayout {
    std::vector<HorizontalUnit> units;
    std::vector<LineSpan> lines; // extent = the line's width
};

HorizontalLayout layout_horizontal(const FontFace& font, float font_size, std::string_view text, float line_width);

// The text re-flowed to the band inside its padding: every line break
// (LF, CRLF or a lone CR) counts as a space.
HorizontalLayout layout_subtitle_lines(const FontFace& font, float font_size, std::uint32_t padding,
                                       std::string_view text, std::uint32_t band_width);

// The text with each line break (LF, CRLF, lone CR) turned into one space.
std::string line_breaks_to_spaces(std::string_view text);

} // namespace qrn
