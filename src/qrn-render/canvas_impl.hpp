#pragma once
// The rasteriser behind a Canvas, for the painters of this library.

#include <cstdint>
#include <vector>

#include <cairo.h>

#include "qrn-config/config_validate.hpp"
#include "qrn-render/canvas.hpp"

namespace qrn {

struct Canvas::Impl {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Premultiplied ARGB32 in native byte order, rows without gaps; the same
    // bytes become the straight RGBA image in the end.
    std::vector<std::uint8_t> pixels;
    cairo_surface_t* surface = nullptr;
    cairo_t* cairo = nullptr; // null once the picture is taken

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { release(); }

    void release()
    {
        if (cairo != nullptr) cairo_destroy(cairo);
        if (surface != nullptr) cairo_surface_destroy(surface);
        cairo = nullptr;
        surface = nullptr;
    }
};

inline void set_color(cairo_t* cairo, Rgb color, double alpha = 1.0)
{
    cairo_set_source_rgba(cairo, color.red / 255.0, color.green / 255.0, color.blue / 255.0, alpha);
}

// A canvas whose picture has been taken draws nothing more.
inline bool spent(const Canvas& canvas) { return canvas.impl().cairo == nullptr; }

// Draws on a fresh path and leaves the context's settings as they were.
// Callers first check that the canvas is not spent.
class Drawing {
public:
    explicit Drawing(Canvas& canvas) : cairo_(canvas.impl().cairo)
    {
        cairo_save(cairo_);
        cairo_new_path(cairo_);
    }
    ~Drawing()
    {
        cairo_new_path(cairo_);
        cairo_restore(cairo_);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    cairo_t* get() const { return cairo_; }

private:
    cairo_t* cairo_;
};

// Fills the current path, non-zero winding, and clears it.
inline void fill_path(cairo_t* cairo, Rgb color)
{
    set_color(cairo, color);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cairo);
}

// Strokes the current path and clears it; butt caps and a miter limit of 4
// for every outline.
inline void stroke_path(cairo_t* cairo, Rgb color, double width, cairo_line_join_t join)
{
    set_color(cairo, color);
    cairo_set_line_width(cairo, width);
    cairo_set_miter_limit(cairo, 4);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cairo, join);
    cairo_stroke(cairo);
}

} // namespace qrn
