/*
 * Builds the text style and paint of an item's box from the render configuration, taking the note
 * or the bubble fields. Both kinds share the font, font size, line spacing and text colour;
 * padding, the height ratio, stroke width and colours depend on the kind.
 */
#include "qrn-render/item_style.hpp"

#include <cmath>

#include "qrn-base/numbers.hpp"

namespace qrn {

std::uint32_t max_box_height(std::uint32_t screen_height, float ratio)
{
    // The product is taken in double and rounded: a 1080 screen with ratio 0.35 gives 378.
    return saturate_cast<std::uint32_t>(std::round(static_cast<double>(screen_height) * static_cast<double>(ratio)));
}

TextStyle item_text_style(const FontFace& font, const RenderConfig& render, bool is_note)
{
    if (is_note) {
        return TextStyle{font, render.font_size, render.line_spacing, render.note_padding,
                         max_box_height(render.height, render.note_max_height_ratio)};
    }
    return TextStyle{font, render.font_size, render.line_spacing, render.bubble_padding,
                     max_box_height(render.height, render.bubble_max_height_ratio)};
}

BoxPaint item_paint(const RenderConfig& render, bool is_note)
{
    constexpr Rgb black{0, 0, 0};
    // The text colour is shared by both kinds; text that does not parse falls back to black.
    const Rgb text = parse_hex_color(render.text_color).value_or(black);
    if (is_note) {
        return {render.note_stroke_width, parse_hex_color(render.note_fill).value_or(Rgb{0xFF, 0xFB, 0xE6}),
                parse_hex_color(render.note_stroke).value_or(black), text};
    }
    return {render.bubble_stroke_width, parse_hex_color(render.bubble_fill).value_or(Rgb{0xFF, 0xFF, 0xFF}),
            parse_hex_color(render.bubble_stroke).value_or(black), text};
}

} // namespace qrn
