#pragma once
// The look of a bubble (a dialogue line) and of a note (a stage direction):
// the text style its box is laid out with and the paint it is drawn with.

#include <cstdint>

#include "qrn-config/config.hpp"
#include "qrn-config/config_validate.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/layout.hpp"

namespace qrn {

// round(height x ratio), halves away from zero, saturated into u32.
std::uint32_t max_box_height(std::uint32_t screen_height, float ratio);

// The font and spacing of the configuration, with the padding and the
// tallest box of the kind. The style refers to `font`.
TextStyle item_text_style(const FontFace& font, const RenderConfig& render, bool is_note);

struct BoxPaint {
    float outline_width = 0;
    Rgb fill;
    Rgb outline;
    Rgb text;
};

// The kind's colours, each with its fixed fallback where the text does not
// parse.
BoxPaint item_paint(const RenderConfig& render, bool is_note);

} // namespace qrn
