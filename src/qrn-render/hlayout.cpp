/*
 * Shapes the text left to right, groups the glyphs into grapheme units, and converts each unit's
 * glyph offsets and advances from design units to pixels. The units are then broken into lines
 * with the kinsoku rules. layout_subtitle_lines first flattens line breaks into spaces and takes
 * the padding off both sides of the band.
 */
#include "qrn-render/hlayout.hpp"

#include "qrn-render/glyph_units.hpp"
#include "qrn-render/shaping.hpp"

namespace qrn {

HorizontalLayout layout_horizontal(const FontFace& font, float font_size, std::string_view text, float line_width)
{
    Shaper shaper(font);
    const auto glyphs = shaper.shape(text, ShapeDirection::LeftToRight);
    // With font_size 40 and units_per_em 1000, scale is 0.04, so an x_advance of 1000 is 40
    // pixels.
    const float scale = font_size / static_cast<float>(font.units_per_em);
    HorizontalLayout layout;
    for (const auto& group : group_glyph_units(text, glyphs)) {
        HorizontalUnit unit{std::string(text.substr(group.begin, group.end - group.begin)), {}, 0};
        // The pen restarts for each unit, so glyph x is measured from the unit's start.
        float pen = 0;
        for (const std::size_t i : group.glyphs) {
            const auto& g = glyphs[i];
            // y is negated because the shaper's offsets point up and HorizontalGlyph's y points
            // down.
            unit.glyphs.push_back({(pen + static_cast<float>(g.x_offset)) * scale,
                                   -(static_cast<float>(g.y_offset) * scale), g.glyph_id});
            pen += static_cast<float>(g.x_advance);
        }
        unit.advance = pen * scale;
        layout.units.push_back(std::move(unit));
    }
    layout.lines = line_spans(layout.units, break_lines(kinsoku_unit_flags(layout.units), line_width));
    return layout;
}

std::string line_breaks_to_spaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR directly followed by LF is dropped, so the pair gives one space.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue; // the LF makes the space
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return out;
}

HorizontalLayout layout_subtitle_lines(const FontFace& font, float font_size, std::uint32_t padding,
                                       std::string_view text, std::uint32_t band_width)
{
    // Padding is doubled in 64 bits so it cannot wrap; a band no wider than both paddings gives
    // line width 0.
    const std::uint64_t inner = std::uint64_t{padding} * 2;
    const float line_width = band_width < inner ? 0.0f : static_cast<float>(band_width - inner);
    return layout_horizontal(font, font_size, line_breaks_to_spaces(text), line_width);
}

} // namespace qrn
