#pragma once
// Subtitle boxes: the dialogue set horizontally in a band near the bottom of
// the screen, the speaker's name in a small label on the band's upper left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/canvas.hpp"
#include "qrn-render/font.hpp"

namespace qrn {

struct SubtitleMeasure {
    std::size_t lines = 0;
    std::uint32_t height = 0;       // text block + 2 * subtitle_padding
    std::uint32_t label_height = 0; // 0 without a label
    std::uint32_t label_width = 0;
    std::uint32_t text_width = 0;   // the widest line, rounded up

    friend bool operator==(const SubtitleMeasure&, const SubtitleMeasure&) = default;
};

// Measures a subtitle for a band of the screen width less both margins.
SubtitleMeasure measure_subtitle_box(const FontFace& font, const RenderConfig& render, std::string_view text,
                                     std::optional<std::string_view> speaker);

// Draws the band of band_width x band_height with the text and, above its
// left end, the speaker's label. The image's origin is (0, -label height).
Result<ItemImage> draw_subtitle_image(const FontFace& font, const RenderConfig& render, std::string_view text,
                                      std::optional<std::string_view> speaker, std::uint32_t band_width,
                                      std::uint32_t band_height);

// The baseline of each line: every line box is font_size tall and the face's
// ascender-to-descender band is centred in it.
std::vector<float> subtitle_baselines(const FontFace& font, float font_size, float top_offset, float padding,
                                      float line_pitch, std::size_t line_count);

} // namespace qrn
