/*
 * Loads one glyph in design units and walks its outline through the parser's decomposer, whose
 * four callbacks share one PathBuilder holding the cairo context, the placement and the last
 * mapped point. Each point is mapped to the page as it arrives, so curves are built in page
 * coordinates. Each new contour closes the one before it, and append_glyph_path closes the last.
 */
#include "qrn-render/glyph_path.hpp"

#include <freetype/ftoutln.h>

namespace qrn {

namespace {

struct Point {
    double x;
    double y;
};

struct PathBuilder {
    cairo_t* cairo;
    GlyphPlacement placement;
    Point current{0, 0};
    // True while a contour has been started and not yet closed.
    bool open = false;

    // Upright flips y because design units point up and the page points down; Sideways swaps the
    // axes for a glyph turned a quarter; TateChuYoko also narrows x by x_scale. With scale 0.02,
    // origin (100, 50) and point (500, 700), Upright gives (110, 36) and Sideways gives (114, 60).
    Point map(const FT_Vector* v) const
    {
        const double px = static_cast<double>(v->x);
        const double py = static_cast<double>(v->y);
        const double s = placement.scale;
        switch (placement.kind) {
        case RunKind::Sideways: return {placement.origin_x + py * s, placement.origin_y + px * s};
        case RunKind::TateChuYoko:
            return {placement.origin_x + px * s * placement.x_scale, placement.origin_y - py * s};
        case RunKind::Upright: break;
        }
        return {placement.origin_x + px * s, placement.origin_y - py * s};
    }
};

PathBuilder& builder(void* user) { return *static_cast<PathBuilder*>(user); }

int move_to(const FT_Vector* to, void* user)
{
    auto& b = builder(user);
    // A move starts a new contour, so any open one is closed first.
    if (b.open) cairo_close_path(b.cairo);
    b.current = b.map(to);
    cairo_move_to(b.cairo, b.current.x, b.current.y);
    b.open = true;
    return 0;
}

int line_to(const FT_Vector* to, void* user)
{
    auto& b = builder(user);
    b.current = b.map(to);
    cairo_line_to(b.cairo, b.current.x, b.current.y);
    return 0;
}

// The cubic with the quadratic's ends and its control points two thirds of
// the way to the quadratic's control point draws the same curve.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& b = builder(user);
    const Point q = b.map(control);
    const Point end = b.map(to);
    // `current` is the already mapped start, so the conversion happens in page coordinates; this
    // matches design space because every kind's mapping is affine.
    const Point c1{b.current.x + 2.0 / 3.0 * (q.x - b.current.x), b.current.y + 2.0 / 3.0 * (q.y - b.current.y)};
    const Point c2{end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)};
    cairo_curve_to(b.cairo, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    b.current = end;
    return 0;
}

int cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    auto& b = builder(user);
    const Point c1 = b.map(control1);
    const Point c2 = b.map(control2);
    b.current = b.map(to);
    cairo_curve_to(b.cairo, c1.x, c1.y, c2.x, c2.y, b.current.x, b.current.y);
    return 0;
}

// Shift and delta are zero, so coordinates reach the callbacks unchanged.
constexpr FT_Outline_Funcs outline_funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};

} // namespace

void append_glyph_path(cairo_t* cairo, FT_Face face, std::uint16_t glyph_id, const GlyphPlacement& placement)
{
    // NO_SCALE keeps design units so that placement.scale does all of the scaling, and NO_BITMAP
    // asks for the outline instead of an embedded bitmap; a glyph that fails to load adds nothing.
    if (FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    PathBuilder b{cairo, placement};
    FT_Outline_Decompose(&face->glyph->outline, &outline_funcs, &b);
    if (b.open) cairo_close_path(cairo);
}

} // namespace qrn
