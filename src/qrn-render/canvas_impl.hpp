#pragma once
// The rasteriser behind a Canvas, for the painters of this library.

#include <cairo.h>

#include "qrn-render/canvas.hpp"

namespace qrn {

struct Canvas::Impl {
    cairo_surface_t* surface = nullptr; // premultiplied ARGB32
    cairo_t* cairo = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        if (cairo != nullptr) cairo_destroy(cairo);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

} // namespace qrn
