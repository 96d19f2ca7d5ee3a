#pragma once
// Images that the text and box painters draw on, and the straight RGBA
// images they hand out.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qrn {

// 8 bits per channel, not premultiplied, rows top to bottom; transparent
// where nothing is drawn.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes

    // Red, green, blue and alpha of one pixel; the caller keeps inside.
    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const;
};

// An item's picture and where its top-left corner lies relative to the
// top-left corner of the item's box.
struct ItemImage {
    RgbaImage image;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
};

// A transparent drawing surface of the rasteriser.
class Canvas {
public:
    // The rasteriser's largest side.
    static constexpr std::uint32_t MAX_SIDE = 32767;

    // Nothing when the rasteriser refuses the size: a zero side, a side
    // beyond MAX_SIDE, or no memory for it.
    static std::optional<Canvas> create(std::uint32_t width, std::uint32_t height);

    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    ~Canvas();

    std::uint32_t width() const;
    std::uint32_t height() const;
    // Hands out the picture, converted in place; the canvas is spent after
    // that and its painters draw nothing more.
    RgbaImage take_rgba();

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit Canvas(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace qrn
