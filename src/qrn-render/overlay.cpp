#include "qrn-render/overlay.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qrn {

namespace {

// Straight-alpha source over: the covered share of the background shows
// through where the source is not opaque.
void blend_pixel(std::uint8_t* dst, const std::uint8_t* src)
{
    const std::uint32_t sa = src[3];
    if (sa == 0) return;
    const std::uint32_t da = dst[3];
    if (sa == 255 || da == 0) {
        std::memcpy(dst, src, 4);
        return;
    }
    const std::uint32_t behind = da * (255 - sa); // background weight, x 255
    const std::uint32_t total = sa * 255 + behind; // resulting alpha, x 255
    for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<std::uint8_t>((src[c] * sa * 255 + dst[c] * behind + total / 2) / total);
    dst[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

void draw_over(RgbaImage& screen, const PositionedImage& part)
{
    const RgbaImage& image = *part.image;
    const std::int64_t left = std::max<std::int64_t>(part.x, 0);
    const std::int64_t top = std::max<std::int64_t>(part.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{part.x} + image.width, screen.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{part.y} + image.height, screen.height);
    for (std::int64_t y = top; y < bottom; ++y) {
        std::uint8_t* dst = screen.pixels.data() + (static_cast<std::size_t>(y) * screen.width + left) * 4;
        const std::uint8_t* src =
            image.pixels.data() + (static_cast<std::size_t>(y - part.y) * image.width + (left - part.x)) * 4;
        for (std::int64_t x = left; x < right; ++x, dst += 4, src += 4) blend_pixel(dst, src);
    }
}

} // namespace

RgbaImage compose_overlay(std::uint32_t width, std::uint32_t height, std::span<const PositionedImage> images)
{
    if (width == 0 || height == 0) {
        std::fputs("画面の大きさは 1 以上\n", stderr);
        std::abort();
    }
    RgbaImage screen{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    for (const auto& part : images)
        if (part.image && part.image->pixels.size() == std::size_t{part.image->width} * part.image->height * 4)
            draw_over(screen, part);
    return screen;
}

RgbaImage overlay_frame_image(const RenderConfig& render, std::span<const PlacedImage> items)
{
    std::vector<PositionedImage> parts;
    parts.reserve(items.size());
    for (const auto& item : items) {
        // Positions wrap at 32 bits, as the box and origin each are.
        const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(item.box->x) +
                                                 static_cast<std::uint32_t>(item.image->origin_x));
        const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(item.box->y) +
                                                 static_cast<std::uint32_t>(item.image->origin_y));
        parts.push_back({x, y, &item.image->image});
    }
    return compose_overlay(render.width, render.height, parts);
}

} // namespace qrn
