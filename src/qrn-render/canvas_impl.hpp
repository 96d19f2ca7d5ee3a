#pragma once
// The rasteriser behind a Canvas, for the painters of this library.

#include <cstdint>
#include <vector>

#include <cairo.h>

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

} // namespace qrn
