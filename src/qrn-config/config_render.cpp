/*
 * Reads the [render] section into RenderConfig from a table, an inline table or a positional
 * array. All 46 fields are optional, and each read replaces the whole record, so keys left out
 * take the values of RenderConfig{} rather than any earlier ones.
 */
#include "qrn-config/config_record.hpp"
#include "qrn-config/config_sections.hpp"

namespace qrn {

namespace {

// Declared order, which is also the order of the array form.
constexpr Field<RenderConfig> RENDER_FIELDS[] = {
    field<&RenderConfig::width>("width"),
    field<&RenderConfig::height>("height"),
    field<&RenderConfig::fps>("fps"),
    field<&RenderConfig::crf>("crf"),
    field<&RenderConfig::preset>("preset"),
    field<&RenderConfig::audio_bitrate>("audio_bitrate"),
    field<&RenderConfig::fit>("fit"),
    field<&RenderConfig::background>("background"),
    field<&RenderConfig::default_image>("default_image"),
    field<&RenderConfig::ffmpeg>("ffmpeg"),
    field<&RenderConfig::ffprobe>("ffprobe"),
    field<&RenderConfig::jobs>("jobs"),
    field<&RenderConfig::font_path>("font_path"),
    field<&RenderConfig::font_index>("font_index"),
    field<&RenderConfig::font_size>("font_size"),
    field<&RenderConfig::line_spacing>("line_spacing"),
    field<&RenderConfig::bubble_fill>("bubble_fill"),
    field<&RenderConfig::bubble_stroke>("bubble_stroke"),
    field<&RenderConfig::bubble_stroke_width>("bubble_stroke_width"),
    field<&RenderConfig::bubble_padding>("bubble_padding"),
    field<&RenderConfig::note_fill>("note_fill"),
    field<&RenderConfig::note_stroke>("note_stroke"),
    field<&RenderConfig::note_stroke_width>("note_stroke_width"),
    field<&RenderConfig::note_padding>("note_padding"),
    field<&RenderConfig::text_color>("text_color"),
    field<&RenderConfig::margin>("margin"),
    field<&RenderConfig::bubble_gap>("bubble_gap"),
    field<&RenderConfig::tail_length>("tail_length"),
    field<&RenderConfig::bubble_max_height_ratio>("bubble_max_height_ratio"),
    field<&RenderConfig::note_max_height_ratio>("note_max_height_ratio"),
    field<&RenderConfig::style>("style"),
    field<&RenderConfig::subtitle_text_color>("subtitle_text_color"),
    field<&RenderConfig::subtitle_outline_color>("subtitle_outline_color"),
    field<&RenderConfig::subtitle_outline_width>("subtitle_outline_width"),
    field<&RenderConfig::subtitle_band_fill>("subtitle_band_fill"),
    field<&RenderConfig::subtitle_band_opacity>("subtitle_band_opacity"),
    field<&RenderConfig::subtitle_band_stroke>("subtitle_band_stroke"),
    field<&RenderConfig::subtitle_band_stroke_width>("subtitle_band_stroke_width"),
    field<&RenderConfig::subtitle_padding>("subtitle_padding"),
    field<&RenderConfig::subtitle_margin_bottom>("subtitle_margin_bottom"),
    field<&RenderConfig::subtitle_show_speaker>("subtitle_show_speaker"),
    field<&RenderConfig::speaker_text_color>("speaker_text_color"),
    field<&RenderConfig::speaker_fill>("speaker_fill"),
    field<&RenderConfig::speaker_stroke>("speaker_stroke"),
    field<&RenderConfig::speaker_stroke_width>("speaker_stroke_width"),
    field<&RenderConfig::speaker_padding>("speaker_padding"),
};

// Adding or removing a field changes this count and stops the build, since array positions shift
// with it: the third item of an array form always fills fps, the fourth crf.
static_assert(std::size(RENDER_FIELDS) == 46);

} // namespace

// A value of another kind, such as a string, fails with an invalid-type fault naming "struct
// RenderConfig".
MapStatus read_value(const TomlValue& value, RenderConfig& out)
{
    // No refuse_extra_items here: an array of more than 46 items fills the first 46 and ignores
    // the rest. A shorter one is accepted because nothing is required; for example, [1920, 1080]
    // sets only width and height.
    return read_record_into(value, RecordLayout<RenderConfig>{"struct RenderConfig", RENDER_FIELDS}, out);
}

} // namespace qrn
