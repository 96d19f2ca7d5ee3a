#pragma once
// The painters of boxes and glyphs: rectangles with a fill and an inner
// stroke, and glyph outlines of horizontal lines and vertical columns,
// anti-aliased and blended over what is there.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qrn-base/error.hpp"
#include "qrn-config/config_validate.hpp"
#include "qrn-render/canvas.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/hlayout.hpp"
#include "qrn-render/layout.hpp"

namespace qrn {

// The face parsed for its outlines, for one drawing call on one thread.
class OutlineFace {
public:
    // The error is "フォントを読めません: " with the parser's description.
    static Result<OutlineFace> open(const FontFace& font);

    OutlineFace(OutlineFace&& other) noexcept;
    OutlineFace& operator=(OutlineFace&&) = delete;
    ~OutlineFace();

    std::uint16_t units_per_em() const { return units_per_em_; }

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    OutlineFace(std::unique_ptr<Impl> impl, std::uint16_t units_per_em);
    std::unique_ptr<Impl> impl_;
    std::uint16_t units_per_em_;
};

struct GlyphPaint {
    enum class Kind { Fill, Stroke };
    Kind kind = Kind::Fill;
    Rgb color;
    float width = 0; // the outline width of a Stroke

    static GlyphPaint fill(Rgb color) { return {Kind::Fill, color, 0}; }
    static GlyphPaint stroke(Rgb color, float width) { return {Kind::Stroke, color, width}; }
};

// Fills the rectangle at the opacity, then strokes it inside its edge in
// the stroke colour when the stroke width is positive. A rectangle without
// positive finite sides draws nothing.
void draw_box_rects(Canvas& canvas, float x, float y, float width, float height, Rgb fill, float fill_opacity,
                    Rgb stroke, float stroke_width);

// Paints line `line` of the layout from x on the baseline. A stroke is
// twice the outline width wide, so that half of it shows outside the glyph
// once the fill is painted over it; a width of 0 or less paints nothing.
void draw_outlined_glyphs(Canvas& canvas, const OutlineFace& face, const HorizontalLayout& layout, std::size_t line,
                          float x, float baseline_y, float font_size, const GlyphPaint& paint);

// Fills column `column` of the layout, its left edge at `left`, its first
// unit at `top`, each glyph placed by its kind.
void fill_column_glyphs(Canvas& canvas, const OutlineFace& face, const ColumnLayout& layout, std::size_t column,
                        float left, float top, float font_size, Rgb color);

} // namespace qrn
