#include "qrn-render/canvas.hpp"

#include <algorithm>

#include "qrn-render/canvas_impl.hpp"

namespace qrn {

std::array<std::uint8_t, 4> RgbaImage::at(std::uint32_t x, std::uint32_t y) const
{
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::optional<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    impl->cairo = cairo_create(impl->surface);
    if (cairo_status(impl->cairo) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return Canvas(std::move(impl));
}

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Canvas::Canvas(Canvas&& other) noexcept = default;
Canvas& Canvas::operator=(Canvas&& other) noexcept = default;
Canvas::~Canvas() = default;

std::uint32_t Canvas::width() const { return static_cast<std::uint32_t>(cairo_image_surface_get_width(impl_->surface)); }
std::uint32_t Canvas::height() const
{
    return static_cast<std::uint32_t>(cairo_image_surface_get_height(impl_->surface));
}

RgbaImage Canvas::to_rgba() const
{
    cairo_surface_flush(impl_->surface);
    RgbaImage image{width(), height(), {}};
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (std::uint32_t x = 0; x < image.width; ++x, out += 4) {
            const std::uint32_t pixel = row[x];
            const std::uint32_t alpha = pixel >> 24;
            if (alpha == 0) continue; // the vector starts out zeroed
            // Undo the premultiplication, rounding to nearest.
            auto straight = [alpha](std::uint32_t channel) {
                return static_cast<std::uint8_t>(std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255));
            };
            out[0] = straight((pixel >> 16) & 0xFF);
            out[1] = straight((pixel >> 8) & 0xFF);
            out[2] = straight(pixel & 0xFF);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return image;
}

} // namespace qrn
