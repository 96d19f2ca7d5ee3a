/*
 * Paints onto a Canvas through its cairo context: box rectangles, and the glyph outlines laid out
 * by the horizontal and column layouts. Each painter returns early on a spent canvas or an
 * out-of-range line or column. Otherwise it opens a Drawing so that the path and settings are
 * reset afterwards, builds a path, and fills or strokes it. Glyph outlines come from an
 * OutlineFace, which holds its own parsed FreeType face, and are scaled from font units by
 * font_size over units_per_em.
 */
#include "qrn-render/draw.hpp"

#include <algorithm>
#include <cmath>

#include "qrn-render/canvas_impl.hpp"
#include "qrn-render/freetype_face.hpp"
#include "qrn-render/glyph_path.hpp"

namespace qrn {

struct OutlineFace::Impl {
    FreeTypeFace face;
};

namespace {

// Rejects NaN and infinite values as well as zero or negative sides.
bool valid_rect(float x, float y, float width, float height)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width > 0 &&
           height > 0;
}

// Adds the glyphs of the span's units to the path, the pen moving on by each
// unit's advance; `place` gives a glyph's placement at the pen.
template <class Units, class Place>
void append_units(cairo_t* cairo, const OutlineFace& face, const Units& units, const LineSpan& span, float pen,
                  Place place)
{
    // The check against units.size() keeps a span that runs past the units from reading beyond
    // them. pen is a local copy, so the caller's start point is unchanged.
    for (std::size_t u = span.first; u < span.end && u < units.size(); ++u) {
        for (const auto& glyph : units[u].glyphs)
            append_glyph_path(cairo, face.impl().face.get(), glyph.glyph_id, place(glyph, pen));
        pen += units[u].advance;
    }
}

} // namespace

Result<OutlineFace> OutlineFace::open(const FontFace& font)
{
    auto face = [&]() -> std::expected<FreeTypeFace, std::string> {
        // A font without bytes is reported as a bad argument to the parser rather than
        // dereferenced.
        if (!font.data) return std::unexpected(freetype_error_text(FT_Err_Invalid_Argument));
        return FreeTypeFace::open(*font.data, font.index);
    }();
    if (!face) return fail(ErrorKind::Format, "フォントを読めません: " + face.error());
    return OutlineFace(std::make_unique<Impl>(Impl{std::move(*face)}), font.units_per_em);
}

OutlineFace::OutlineFace(std::unique_ptr<Impl> impl, std::uint16_t units_per_em)
    : impl_(std::move(impl)), units_per_em_(units_per_em)
{
}
OutlineFace::OutlineFace(OutlineFace&& other) noexcept = default;
OutlineFace::~OutlineFace() = default;

void draw_box_rects(Canvas& canvas, float x, float y, float width, float height, Rgb fill, float fill_opacity,
                    Rgb stroke, float stroke_width)
{
    if (spent(canvas) || !valid_rect(x, y, width, height)) return;
    Drawing drawing(canvas);
    cairo_t* cairo = drawing.get();
    // A NaN opacity becomes 0. The value is then rounded to a step of 1/255, so 0.5 draws at
    // 128/255.
    const float opacity = std::isnan(fill_opacity) ? 0.0f : std::clamp(fill_opacity, 0.0f, 1.0f);
    set_color(cairo, fill, std::round(opacity * 255.0f) / 255.0);
    cairo_rectangle(cairo, x, y, width, height);
    cairo_fill(cairo);

    // This also returns for a NaN width, since the comparison is false.
    if (!(stroke_width > 0)) return;
    // The stroke's outer edge lies on the rectangle's edge.
    const float inset = stroke_width / 2;
    // The inner rectangle is one full stroke width smaller. A 100-wide box with a 4-wide stroke
    // gets a rectangle at x + 2 that is 96 wide, and its stroke covers x to x + 4. A stroke as
    // wide as the box leaves a zero side, and valid_rect then skips the stroke.
    const float inner_width = std::max(width - stroke_width, 0.0f);
    const float inner_height = std::max(height - stroke_width, 0.0f);
    if (!valid_rect(x + inset, y + inset, inner_width, inner_height)) return;
    cairo_rectangle(cairo, x + inset, y + inset, inner_width, inner_height);
    stroke_path(cairo, stroke, stroke_width, CAIRO_LINE_JOIN_MITER);
}

void draw_outlined_glyphs(Canvas& canvas, const OutlineFace& face, const HorizontalLayout& layout, std::size_t line,
                          float x, float baseline_y, float font_size, const GlyphPaint& paint)
{
    if (spent(canvas) || line >= layout.lines.size()) return;
    if (paint.kind == GlyphPaint::Kind::Stroke && !(paint.width > 0)) return;
    Drawing drawing(canvas);
    cairo_t* cairo = drawing.get();
    // For example, 48 pixels over 1000 units per em scales each outline by 0.048.
    const float scale = font_size / static_cast<float>(face.units_per_em());
    append_units(cairo, face, layout.units, layout.lines[line], x, [&](const HorizontalGlyph& glyph, float pen) {
        return GlyphPlacement{RunKind::Upright, pen + glyph.x, baseline_y + glyph.y, scale, 1};
    });
    if (paint.kind == GlyphPaint::Kind::Fill) return fill_path(cairo, paint.color);
    stroke_path(cairo, paint.color, 2.0 * paint.width, CAIRO_LINE_JOIN_ROUND);
}

void fill_column_glyphs(Canvas& canvas, const OutlineFace& face, const ColumnLayout& layout, std::size_t column,
                        float left, float top, float font_size, Rgb color)
{
    if (spent(canvas) || column >= layout.columns.size()) return;
    Drawing drawing(canvas);
    cairo_t* cairo = drawing.get();
    const float scale = font_size / static_cast<float>(face.units_per_em());
    // Here the pen runs down from top, and each glyph keeps its layout's kind and horizontal
    // scale, unlike the upright, unscaled horizontal glyphs above.
    append_units(cairo, face, layout.units, layout.columns[column], top, [&](const PlacedGlyph& glyph, float pen) {
        return GlyphPlacement{glyph.kind, left + glyph.x, pen + glyph.y, scale, glyph.x_scale};
    });
    fill_path(cairo, color);
}

} // namespace qrn
