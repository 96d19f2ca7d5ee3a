// Arbitrary bytes as a font file: loading gives a face or an error text,
// never a crash; a face that loads lays out and draws a short text with
// every kind of run.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrn-base/text.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/layout.hpp"
#include "qrn-render/subtitle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A face index past the end of a collection names its faces.
    const std::uint32_t index = size > 0 ? data[size - 1] % 4 : 0;
    for (const std::uint32_t tried : {index, std::uint32_t{0}}) {
        const auto font = qrn::FontFace::load(bytes, tried);
        if (!font) {
            const std::string text = font.error().to_string();
            if (text.empty() || !qrn::is_valid_utf8(text)) __builtin_trap();
            continue;
        }
        const std::string text = "「第12話、Robot が来たー。」ぁっ\r\nか\u3099！";
        const qrn::TextStyle style{*font, 24, 0.4f, 8, 120};
        (void)qrn::layout_columns(style, text, 120);
        const auto box = qrn::measure_text_box(style, text);
        (void)qrn::text_fits_box(style, text, box.width, box.height);
        (void)qrn::missing_glyph_chars(*font, text);
        qrn::RenderConfig render;
        render.font_size = 24;
        render.width = 400;
        render.margin = 10;
        const auto measure = qrn::measure_subtitle_box(*font, render, text, "語り手");
        if (measure.height <= 400)
            (void)qrn::draw_subtitle_image(*font, render, text, "語り手", 380, measure.height);
        return 0;
    }
    return 0;
}
