/*
 * Draws a bubble or note onto a canvas sized to its drawn extent. drawn_extent gives, in box
 * coordinates, the box joined with the tail tip and grown by the outline; that extent's top-left
 * becomes the canvas origin, and every drawing step shifts by minus extent.left and extent.top.
 * Bubble shapes are stroked and then filled, while notes use draw_box_rects. The text columns go
 * on top, and in the clipped case they are cut to the inner area. render_item_image chooses
 * between a subtitle band, a box whose text must fit, and a clipped box.
 */
#include "qrn-render/item_image.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "qrn-base/numbers.hpp"
#include "qrn-render/canvas_impl.hpp"
#include "qrn-render/draw.hpp"
#include "qrn-render/subtitle.hpp"

namespace qrn {

namespace {

// The drawn extent in box coordinates.
struct DrawnExtent {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct Point {
    double x;
    double y;
};

// The tail's root, the box centre, on whole pixels like the tip it points at.
Point box_centre(std::uint32_t width, std::uint32_t height)
{
    // Integer division floors, so a 7x5 box has its centre at (3, 2).
    return {static_cast<double>(width / 2), static_cast<double>(height / 2)};
}

// The box united with the tail tip and grown by the outline; a note is the
// box itself.
DrawnExtent drawn_extent(std::uint32_t width, std::uint32_t height, const std::optional<Tail>& tail, double outline,
                    bool is_note)
{
    const double w = width;
    const double h = height;
    // A note's outline stays inside the box, so nothing reaches past it.
    if (is_note) return {0, 0, saturate_cast<std::int32_t>(w), saturate_cast<std::int32_t>(h)};
    double min_x = 0;
    double min_y = 0;
    double max_x = w;
    double max_y = h;
    if (tail) {
        const Point c = box_centre(width, height);
        const Point tip{c.x + tail->dx, c.y + tail->dy};
        min_x = std::min(min_x, tip.x);
        min_y = std::min(min_y, tip.y);
        max_x = std::max(max_x, tip.x);
        max_y = std::max(max_y, tip.y);
    }
    // A box of 100x60 with tail (-30, 80) and outline 2 has its centre at (50, 30) and tip at (20,
    // 110), giving extent (-2, -2, 102, 112), an image of 104x114. Floor and ceil keep partial
    // pixels inside.
    return {saturate_cast<std::int32_t>(std::floor(min_x - outline)),
            saturate_cast<std::int32_t>(std::floor(min_y - outline)),
            saturate_cast<std::int32_t>(std::ceil(max_x + outline)),
            saturate_cast<std::int32_t>(std::ceil(max_y + outline))};
}

// The corners are quarter circles of 0.4 of the shorter side, but never so
// large that the text area's corner (padding, padding) falls outside the
// arc: that holds while sqrt 2 x (r - padding) <= r.
double corner_radius(double w, double h, double padding)
{
    // For a 200x100 box with padding 10, 0.4 x 100 = 40 exceeds 3.414 x 10, so r is about 34.1.
    return std::min(0.4 * std::min(w, h), (2 + std::numbers::sqrt2) * padding);
}

// A rounded rectangle of the box, its corners drawn as cubics.
void append_body(cairo_t* cairo, double w, double h, double padding)
{
    const double r = corner_radius(w, h, padding);
    // 0.5522848 x r is the usual cubic control distance for a quarter circle; the path runs
    // clockwise from the end of the top-left corner.
    const double k = 0.5522848 * r;
    cairo_move_to(cairo, r, 0);
    cairo_line_to(cairo, w - r, 0);
    cairo_curve_to(cairo, w - r + k, 0, w, r - k, w, r);
    cairo_line_to(cairo, w, h - r);
    cairo_curve_to(cairo, w, h - r + k, w - r + k, h, w - r, h);
    cairo_line_to(cairo, r, h);
    cairo_curve_to(cairo, r - k, h, 0, h - r + k, 0, h - r);
    cairo_line_to(cairo, 0, r);
    cairo_curve_to(cairo, 0, r - k, r - k, 0, r, 0);
    cairo_close_path(cairo);
}

// A triangle from a base across the box centre to the tip.
void append_tail(cairo_t* cairo, std::uint32_t width, std::uint32_t height, const Tail& tail)
{
    const double dx = tail.dx;
    const double dy = tail.dy;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double half_base = 0.12 * std::min<double>(width, height);
    // The tail direction is turned a quarter and scaled to half_base, so the base crosses the
    // centre square to the tail; the only caller skips a zero offset, which keeps length nonzero.
    const Point p{-dy / length * half_base, dx / length * half_base};
    const Point c = box_centre(width, height);
    cairo_move_to(cairo, c.x + p.x, c.y + p.y);
    cairo_line_to(cairo, c.x + dx, c.y + dy);
    cairo_line_to(cairo, c.x - p.x, c.y - p.y);
    cairo_close_path(cairo);
}

// Body and tail outlined at twice the width, then filled over the inner
// half, so that one outline runs around their union.
void draw_bubble_shapes(Canvas& canvas, const BoxPaint& paint, std::uint32_t width, std::uint32_t height,
                        double padding, const std::optional<Tail>& tail, double outline, const DrawnExtent& extent)
{
    Drawing drawing(canvas);
    cairo_t* cairo = drawing.get();
    // Box coordinates shift so that the extent's top-left lands on the canvas origin.
    cairo_translate(cairo, -extent.left, -extent.top);
    const bool has_tail = tail && (tail->dx != 0 || tail->dy != 0);
    // A box without area has no body to draw, only its tail.
    const bool has_body = width > 0 && height > 0;
    // Body and tail are painted as separate paths in the same order in both passes; the later fill
    // covers the inner half of every stroke, including where the tail crosses the body's edge.
    const auto each_shape = [&](auto paint_shape) {
        if (has_body) {
            append_body(cairo, width, height, padding);
            paint_shape();
        }
        if (!has_tail) return;
        append_tail(cairo, width, height, *tail);
        paint_shape();
    };
    // The stroke is centred on the edge, so doubling its width leaves `outline` pixels showing
    // outside once the fill covers the inner half.
    if (outline > 0) each_shape([&] { stroke_path(cairo, paint.outline, 2 * outline, CAIRO_LINE_JOIN_ROUND); });
    each_shape([&] { fill_path(cairo, paint.fill); });
}

// Admits only the inner rectangle, with hard edges, until it goes away.
class InnerClip {
public:
    InnerClip(Canvas& canvas, double x, double y, double width, double height) : cairo_(canvas.impl().cairo)
    {
        // The state saved here, clip and antialias included, is restored in the destructor;
        // new_path drops any pending path so the rectangle alone forms the clip.
        cairo_save(cairo_);
        cairo_new_path(cairo_);
        cairo_rectangle(cairo_, x, y, width, height);
        // The clip takes the antialias setting in force when it is set, so its edge is hard while
        // text drawn later keeps the default.
        cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_NONE);
        cairo_clip(cairo_);
        cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_DEFAULT);
    }
    ~InnerClip() { cairo_restore(cairo_); }
    InnerClip(const InnerClip&) = delete;
    InnerClip& operator=(const InnerClip&) = delete;

private:
    cairo_t* cairo_;
};

// The columns centred in the inner area, the first rightmost.
void draw_columns(Canvas& canvas, const OutlineFace& face, const TextStyle& style, const BoxPaint& paint,
                  std::string_view text, std::uint32_t width, std::uint32_t height, const DrawnExtent& extent)
{
    const auto p = static_cast<float>(style.padding);
    const float inner_width = static_cast<float>(width) - 2 * p;
    const float inner_height = static_cast<float>(height) - 2 * p;
    const auto layout = layout_columns(style, text, inner_height);
    // Width 200, padding 10, layout width 100 and extent.left -2 give an inner width of 180 and
    // right = 10 + 140 + 2 = 152.
    const float right = p + (inner_width + layout.width) / 2 - static_cast<float>(extent.left);
    const float top = p + (inner_height - layout.height) / 2 - static_cast<float>(extent.top);
    const float pitch = style.font_size * (1 + style.line_spacing);
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        // With font_size 30 and line_spacing 0.5 the pitch is 45, so the columns start at 122, 77
        // and so on, leftwards.
        const float left = right - style.font_size - static_cast<float>(i) * pitch;
        fill_column_glyphs(canvas, face, layout, i, left, top, style.font_size, paint.text);
    }
}

Result<ItemImage> transparent_pixel()
{
    auto canvas = Canvas::create(1, 1);
    // The size is fixed at 1x1, so a failure here is Internal, not Invalid.
    if (!canvas) return fail(ErrorKind::Internal, "画像を作れません");
    return ItemImage{canvas->take_rgba(), 0, 0};
}

} // namespace

Result<ItemImage> draw_bubble_image(const TextStyle& style, const BoxPaint& paint, std::string_view text,
                                    std::uint32_t width, std::uint32_t height, std::optional<Tail> tail, bool is_note,
                                    bool clipped)
{
    // An outline width of zero or below means no outline.
    const double outline = paint.outline_width > 0 ? paint.outline_width : 0.0;
    const DrawnExtent extent = drawn_extent(width, height, tail, outline, is_note);
    // The sides are taken in 64 bits because saturated int32 ends can differ by more than int32
    // holds.
    const std::int64_t image_width = std::int64_t{extent.right} - extent.left;
    const std::int64_t image_height = std::int64_t{extent.bottom} - extent.top;
    std::optional<Canvas> canvas;
    // An empty or oversized extent leaves no canvas and is reported with its size.
    if (image_width > 0 && image_height > 0 && image_width <= Canvas::MAX_SIDE && image_height <= Canvas::MAX_SIDE)
        canvas = Canvas::create(static_cast<std::uint32_t>(image_width), static_cast<std::uint32_t>(image_height));
    if (!canvas) {
        return fail(ErrorKind::Invalid, fmt::format("画像の大きさが不正です({}x{})", image_width, image_height));
    }
    auto face = OutlineFace::open(style.font);
    if (!face) return fail(face.error());

    if (is_note) {
        // The outline lies wholly inside the box.
        draw_box_rects(*canvas, 0, 0, static_cast<float>(width), static_cast<float>(height), paint.fill, 1,
                       paint.outline, static_cast<float>(outline));
    } else {
        draw_bubble_shapes(*canvas, paint, width, height, style.padding, tail, outline, extent);
    }

    // The inner sides are computed in double and floored at 0, so a box narrower than both
    // paddings gives no inner area; when clipped, no text is drawn then.
    const double p = style.padding;
    const double inner_width = std::max(width - 2 * p, 0.0);
    const double inner_height = std::max(height - 2 * p, 0.0);
    if (!clipped) {
        draw_columns(*canvas, *face, style, paint, text, width, height, extent);
    } else if (inner_width > 0 && inner_height > 0) {
        // The clip lives until the end of this branch, which covers only the text.
        const InnerClip clip(*canvas, p - extent.left, p - extent.top, inner_width, inner_height);
        draw_columns(*canvas, *face, style, paint, text, width, height, extent);
    }
    return ItemImage{canvas->take_rgba(), extent.left, extent.top};
}

Result<ItemImage> render_item_image(const DisplayItem& item, const Placed& box, bool clipped,
                                    const RenderConfig& render, const FontFace& font)
{
    if (is_subtitle_line(item, render)) {
        // A subtitle with no height or no lines becomes a transparent 1x1 image instead of an
        // error.
        if (box.h == 0 || measure_subtitle_box(font, render, item.text, std::nullopt).lines == 0)
            return transparent_pixel();
        return draw_subtitle_image(font, render, item.text, item.speaker, box.w, box.h);
    }
    const TextStyle style = item_text_style(font, render, item.is_note);
    // Only an unclipped box is checked for fit, because a clipped one shows its text cut.
    if (!clipped && !text_fits_box(style, item.text, box.w, box.h)) {
        return fail(ErrorKind::Invalid,
                    fmt::format("文字が枠に収まりません(枠 {}x{}、文字「{}」)", box.w, box.h, item.text));
    }
    return draw_bubble_image(style, item_paint(render, item.is_note), item.text, box.w, box.h, box.tail, item.is_note,
                             clipped);
}

} // namespace qrn
