#pragma once
// Overlay frames: the item images of everything shown at one time placed at
// their boxes on one transparent screen-size image, later items over
// earlier ones, for the video to be laid under.

#include <cstdint>
#include <span>

#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/canvas.hpp"

namespace qrn {

// An image with its top-left corner at (x, y) on the screen.
struct PositionedImage {
    std::int32_t x = 0;
    std::int32_t y = 0;
    const RgbaImage* image = nullptr;
};

// A transparent width x height image with the images drawn over it in
// order, source over, pixel for pixel; parts outside are cut off. Both sides
// must be at least 1.
RgbaImage compose_overlay(std::uint32_t width, std::uint32_t height, std::span<const PositionedImage> images);

// An item's image and the box the layout gave it.
struct PlacedImage {
    const Placed* box = nullptr;
    const ItemImage* image = nullptr;
};

// The screen of render.width x render.height with each item image at its
// box's corner moved by the image's origin, in drawing order.
RgbaImage overlay_frame_image(const RenderConfig& render, std::span<const PlacedImage> items);

} // namespace qrn
