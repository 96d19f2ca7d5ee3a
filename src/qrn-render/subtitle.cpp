/*
 * Measures and draws subtitle bands. measure_subtitle_box lays the text out for the screen width
 * less both margins and turns its line count into a block height; draw_subtitle_image lays the
 * text out again for the band width it is given, paints the band below the speaker label, draws
 * every glyph outline and then every fill, and finally paints the label. Both go through
 * speaker_label, so the label size measured matches the one drawn, and subtitle_baselines places
 * the lines in the band and the label's single line.
 */
#include "qrn-render/subtitle.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "qrn-config/config_validate.hpp"
#include "qrn-render/draw.hpp"
#include "qrn-render/hlayout.hpp"
#include "qrn-render/pixels.hpp"

namespace qrn {

namespace {

// A label laid out once with its padded box size, shared by measuring and drawing.
struct SpeakerLabel {
    HorizontalLayout layout;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The label, laid out on one line, when the configuration shows one and the
// speaker has a name.
std::optional<SpeakerLabel> speaker_label(const FontFace& font, const RenderConfig& render,
                                          std::optional<std::string_view> speaker)
{
    if (!render.subtitle_show_speaker || !speaker || speaker->empty()) return std::nullopt;
    SpeakerLabel label;
    // Line breaks become spaces and the width limit is float max, so a name never wraps onto a
    // second line.
    label.layout = layout_horizontal(font, render.font_size, line_breaks_to_spaces(*speaker),
                                     std::numeric_limits<float>::max());
    const float width = label.layout.lines.empty() ? 0.0f : label.layout.lines.front().extent;
    // Padding counts on both sides: a name 100.2 wide with padding 4 is 8 + 101 = 109 wide and, at
    // font size 24, 24 + 8 = 32 tall.
    const std::uint64_t padding = std::uint64_t{render.speaker_padding} * 2;
    label.width = add_size(padding, ceil_to_size(width));
    label.height = add_size(ceil_to_size(render.font_size), padding);
    return label;
}

// A colour the configuration gives in a form parse_hex_color rejects falls back to the default
// instead of failing.
Rgb color_or(const std::string& text, Rgb fallback) { return parse_hex_color(text).value_or(fallback); }

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{0xFF, 0xFF, 0xFF};
constexpr Rgb dark_grey{0x33, 0x33, 0x33};

// Negative widths become zero, and so does NaN, since it fails the comparison.
float non_negative(float width) { return width > 0 ? width : 0.0f; }

} // namespace

SubtitleMeasure measure_subtitle_box(const FontFace& font, const RenderConfig& render, std::string_view text,
                                     std::optional<std::string_view> speaker)
{
    const std::uint64_t margins = std::uint64_t{render.margin} * 2;
    // A screen narrower than both margins gives a zero-width band rather than an unsigned wrap.
    const auto band_width = static_cast<std::uint32_t>(render.width > margins ? render.width - margins : 0);
    const auto layout = layout_subtitle_lines(font, render.font_size, render.subtitle_padding, text, band_width);

    SubtitleMeasure measure;
    measure.lines = layout.lines.size();
    std::uint32_t block = 0;
    if (!layout.lines.empty()) {
        float widest = 0;
        for (const auto& line : layout.lines) widest = std::max(widest, line.extent);
        measure.text_width = ceil_to_size(widest);
        const auto n = static_cast<float>(layout.lines.size());
        // n line boxes of font size plus n - 1 gaps of line_spacing times font size: two lines at
        // size 20 with spacing 0.5 give 40 + 10 = 50.
        block = ceil_to_size((n - 1) * render.font_size * render.line_spacing + n * render.font_size);
    }
    // Empty text leaves the block at 0, so the height is only the two paddings and text_width
    // stays 0.
    measure.height = add_size(block, std::uint64_t{render.subtitle_padding} * 2);
    if (const auto label = speaker_label(font, render, speaker)) {
        measure.label_width = label->width;
        measure.label_height = label->height;
    }
    return measure;
}

std::vector<float> subtitle_baselines(const FontFace& font, float font_size, float top_offset, float padding,
                                      float line_pitch, std::size_t line_count)
{
    const float scale = font_size / static_cast<float>(font.units_per_em);
    const float ascender = static_cast<float>(font.ascender) * scale;
    const float band = static_cast<float>(font.ascender - font.descender) * scale;
    std::vector<float> baselines;
    baselines.reserve(line_count);
    for (std::size_t i = 0; i < line_count; ++i) {
        baselines.push_back(top_offset + padding + static_cast<float>(i) * line_pitch + ascender +
                            (font_size - band) * 0.5f);
    }
    return baselines;
}

Result<ItemImage> draw_subtitle_image(const FontFace& font, const RenderConfig& render, std::string_view text,
                                      std::optional<std::string_view> speaker, std::uint32_t band_width,
                                      std::uint32_t band_height)
{
    auto face = OutlineFace::open(font);
    if (!face) return fail(face.error());
    const auto label = speaker_label(font, render, speaker);
    const std::uint32_t label_width = label ? label->width : 0;
    const std::uint32_t label_height = label ? label->height : 0;

    // Wide enough for the band or for a label longer than it, tall enough for the label and band
    // stacked.
    const std::uint64_t width = std::max(band_width, label_width);
    const std::uint64_t height = std::uint64_t{label_height} + band_height;
    // The sum of two 32-bit heights can exceed 32 bits, so it is compared with Canvas::MAX_SIDE
    // before narrowing.
    auto canvas = height <= Canvas::MAX_SIDE ? Canvas::create(static_cast<std::uint32_t>(width),
                                                              static_cast<std::uint32_t>(height))
                                             : std::nullopt;
    if (!canvas) return fail(ErrorKind::Invalid, fmt::format("画像の大きさが不正です({}x{})", width, height));

    // The band starts below the label, at y = label height.
    draw_box_rects(*canvas, 0, static_cast<float>(label_height), static_cast<float>(band_width),
                   static_cast<float>(band_height), color_or(render.subtitle_band_fill, black),
                   render.subtitle_band_opacity, color_or(render.subtitle_band_stroke, white),
                   non_negative(render.subtitle_band_stroke_width));

    const float font_size = render.font_size;
    // Laid out for the band width passed in, which need not be the width measure_subtitle_box
    // assumed.
    const auto layout = layout_subtitle_lines(font, font_size, render.subtitle_padding, text, band_width);
    // One font size plus the spacing, the same pitch the measured block height assumes.
    const float pitch = (1 + render.line_spacing) * font_size;
    const auto baselines = subtitle_baselines(font, font_size, static_cast<float>(label_height),
                                              static_cast<float>(render.subtitle_padding), pitch, layout.lines.size());
    const auto left = static_cast<float>(render.subtitle_padding);
    // Every outline first, then every fill: no outline covers a neighbouring line's fill.
    const auto outline = GlyphPaint::stroke(color_or(render.subtitle_outline_color, black),
                                            non_negative(render.subtitle_outline_width));
    const auto fill = GlyphPaint::fill(color_or(render.subtitle_text_color, white));
    for (const auto* paint : {&outline, &fill}) {
        for (std::size_t i = 0; i < layout.lines.size(); ++i)
            draw_outlined_glyphs(*canvas, *face, layout, i, left, baselines[i], font_size, *paint);
    }

    if (label) {
        draw_box_rects(*canvas, 0, 0, static_cast<float>(label->width), static_cast<float>(label->height),
                       color_or(render.speaker_fill, dark_grey), 1, color_or(render.speaker_stroke, white),
                       non_negative(render.speaker_stroke_width));
        const auto padding = static_cast<float>(render.speaker_padding);
        // One line with pitch 0 and top 0 puts the label's baseline inside its own padding.
        const float baseline = subtitle_baselines(font, font_size, 0, padding, 0, 1).front();
        draw_outlined_glyphs(*canvas, *face, label->layout, 0, padding, baseline, font_size,
                             GlyphPaint::fill(color_or(render.speaker_text_color, white)));
    }
    // Shifting the origin up by the label height keeps the band's top left at the placed box,
    // which excludes the label.
    return ItemImage{canvas->take_rgba(), 0, -static_cast<std::int32_t>(label_height)};
}

} // namespace qrn
