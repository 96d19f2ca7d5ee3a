/*
 * Wraps HarfBuzz shaping. ShapingFace builds a read-only blob, face and font over shared font
 * bytes and destroys them in reverse order; Shaper pairs a loaded face with its own buffer and
 * turns UTF-8 text into glyph IDs, clusters, advances and offsets in design units.
 * vertical_features supplies the feature list for upright vertical runs.
 */
#include "qrn-render/shaping.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qrn {

namespace {

const ShapingFace& checked_face(const FontFace& font)
{
    // A face loaded without shaping objects is not reported as an error: a message goes to stderr
    // and the program aborts.
    if (!font.shaping) {
        std::fputs("FontFace は読み込み時に検査済み\n", stderr);
        std::abort();
    }
    return *font.shaping;
}

hb_feature_t feature(const char* tag, std::uint32_t value)
{
    return {hb_tag_from_string(tag, 4), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
}

} // namespace

ShapingFace::ShapingFace(std::shared_ptr<const std::string> bytes, std::uint32_t index, std::uint16_t units_per_em)
    : data(std::move(bytes))
{
    // No copy and no release callback: the blob points into `data`, which this object holds so the
    // bytes outlive the blob.
    blob = hb_blob_create(data->data(), static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
    face = hb_face_create(blob, index);
    hb_face_make_immutable(face);
    font = hb_font_create(face);
    // Scaling to units per em makes HarfBuzz report positions in design units.
    hb_font_set_scale(font, units_per_em, units_per_em);
    hb_font_make_immutable(font);
}

ShapingFace::~ShapingFace()
{
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

Shaper::Shaper(const FontFace& font) : face_(checked_face(font)), buffer_(hb_buffer_create()) {}

Shaper::~Shaper() { hb_buffer_destroy(buffer_); }

std::vector<ShapedGlyph> Shaper::shape(std::string_view text, ShapeDirection direction,
                                       std::span<const hb_feature_t> features)
{
    std::vector<ShapedGlyph> glyphs;
    // Empty text gives no glyphs, and so does text longer than int can count, since
    // hb_buffer_add_utf8 takes an int length.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return glyphs;
    // The buffer is reused across calls and still holds the previous run until cleared.
    hb_buffer_clear_contents(buffer_);
    const int length = static_cast<int>(text.size());
    hb_buffer_add_utf8(buffer_, text.data(), length, 0, length);
    // The direction is set first, so the guess fills in only script and language.
    hb_buffer_set_direction(buffer_, direction == ShapeDirection::TopToBottom ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer_);
    hb_shape(face_.font, buffer_, features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
    glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // Glyph IDs are narrowed to 16 bits; clusters are byte offsets into `text` because the
        // whole text is added from offset 0.
        glyphs.push_back({static_cast<std::uint16_t>(infos[i].codepoint), infos[i].cluster, positions[i].x_advance,
                          positions[i].y_advance, positions[i].x_offset, positions[i].y_offset});
    }
    return glyphs;
}

std::vector<hb_feature_t> vertical_features(VerticalFeature vertical)
{
    if (vertical == VerticalFeature::Vert) return {feature("vert", 1)};
    // vert is switched off explicitly so that only vrt2's substitutions are asked for.
    return {feature("vert", 0), feature("vrt2", 1)};
}

} // namespace qrn
