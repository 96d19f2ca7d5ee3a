#pragma once
// Glyph outlines of the font parser turned into paths of the rasteriser,
// every point (control points included) mapped from design units to the
// page by the glyph's kind. Quadratic pieces become the cubic ones that
// trace exactly the same curve.

#include <cstdint>

#include <cairo.h>

#include "qrn-render/freetype_face.hpp"
#include "qrn-render/layout.hpp"

namespace qrn {

struct GlyphPlacement {
    RunKind kind = RunKind::Upright;
    float origin_x = 0;
    float origin_y = 0;
    float scale = 1;   // pixels per design unit
    float x_scale = 1; // compression of a TateChuYoko glyph
};

// Adds the glyph's outline to the current path; a glyph without an outline
// adds nothing.
void append_glyph_path(cairo_t* cairo, FT_Face face, std::uint16_t glyph_id, const GlyphPlacement& placement);

} // namespace qrn
