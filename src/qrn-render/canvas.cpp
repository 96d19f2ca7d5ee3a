/*
 * Wraps a cairo ARGB32 image surface drawn over a pixel buffer the canvas owns. create checks the
 * size and that cairo's row stride equals width * 4, allocates the buffer zeroed so it starts
 * transparent, then builds the surface and context over it. take_rgba flushes cairo, releases its
 * objects, moves the buffer out and converts each pixel in place from premultiplied native-order
 * ARGB words to straight R, G, B, A bytes.
 */
#include "qrn-render/canvas.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "qrn-render/canvas_impl.hpp"

namespace qrn {

std::array<std::uint8_t, 4> RgbaImage::at(std::uint32_t x, std::uint32_t y) const
{
    // Widened to size_t before multiplying so large images do not wrap in 32 bits; there is no
    // bounds check.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::optional<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    const int stride = static_cast<int>(width) * 4;
    // The buffer is packed at 4 bytes a pixel, so any other stride cairo asks for is refused.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width)) != stride) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    try {
        // Zero bytes are fully transparent in ARGB32.
        impl->pixels.assign(std::size_t{width} * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    impl->surface = cairo_image_surface_create_for_data(impl->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                        static_cast<int>(width), static_cast<int>(height), stride);
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    impl->cairo = cairo_create(impl->surface);
    if (cairo_status(impl->cairo) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return Canvas(std::move(impl));
}

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Canvas::Canvas(Canvas&& other) noexcept = default;
Canvas& Canvas::operator=(Canvas&& other) noexcept = default;
Canvas::~Canvas() = default;

std::uint32_t Canvas::width() const { return impl_->width; }
std::uint32_t Canvas::height() const { return impl_->height; }

RgbaImage Canvas::take_rgba()
{
    if (impl_->surface != nullptr) cairo_surface_flush(impl_->surface);
    impl_->release();
    RgbaImage image{impl_->width, impl_->height, std::move(impl_->pixels)};
    for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
        std::uint8_t* p = image.pixels.data() + i;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, p, 4);
        // Each pixel is read as one 32-bit word with alpha in the top byte, matching cairo's
        // native-endian ARGB32.
        const std::uint32_t alpha = pixel >> 24;
        if (alpha == 0) {
            std::memset(p, 0, 4);
            continue;
        }
        // Undo the premultiplication, rounding to nearest.
        auto straight = [alpha](std::uint32_t channel) {
            // E.g. alpha 128, premultiplied 64: (16320 + 64) / 128 = 128; min caps values that
            // rounding pushes past 255.
            return static_cast<std::uint8_t>(std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255));
        };
        p[0] = straight((pixel >> 16) & 0xFF);
        p[1] = straight((pixel >> 8) & 0xFF);
        p[2] = straight(pixel & 0xFF);
        p[3] = static_cast<std::uint8_t>(alpha);
    }
    return image;
}

} // namespace qrn
