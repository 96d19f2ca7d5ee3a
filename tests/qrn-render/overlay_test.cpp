#include "qrn-render/overlay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qrn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

RgbaImage filled(std::uint32_t width, std::uint32_t height, Pixel pixel)
{
    RgbaImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

TEST(ComposeOverlay, TransparentScreenWithImagesCutAtItsEdges)
{
    const auto empty = compose_overlay(64, 36, {});
    EXPECT_EQ(empty.width, 64u);
    EXPECT_EQ(empty.height, 36u);
    EXPECT_EQ(empty.pixels, std::vector<std::uint8_t>(64 * 36 * 4, 0));

    const auto red = filled(10, 10, {255, 0, 0, 255});
    const auto blue = filled(10, 10, {0, 0, 255, 255});
    const PositionedImage parts[] = {{-5, -5, &red}, {60, 30, &blue}, {2, 2, &blue}};
    const auto frame = compose_overlay(64, 36, parts);
    EXPECT_EQ(frame.at(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(4, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(5, 5), (Pixel{0, 0, 255, 255})); // the later image covers the earlier
    EXPECT_EQ(frame.at(63, 35), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.at(59, 35), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(frame.at(12, 12), (Pixel{0, 0, 0, 0}));

    // Wholly outside, or at the far ends of the coordinates: nothing drawn.
    const PositionedImage outside[] = {{64, 0, &red}, {0, -10, &red}, {INT32_MAX, INT32_MAX, &red},
                                       {INT32_MIN, INT32_MIN, &red}};
    EXPECT_EQ(compose_overlay(64, 36, outside).pixels, empty.pixels);
}

TEST(ComposeOverlay, SourceOverWithStraightAlpha)
{
    const auto half_red = filled(1, 1, {255, 0, 0, 128});
    const auto blue = filled(1, 1, {0, 0, 255, 255});
    const auto half_blue = filled(1, 1, {0, 0, 255, 128});
    const auto clear = filled(1, 1, {9, 9, 9, 0});

    const PositionedImage on_clear[] = {{0, 0, &half_red}};
    EXPECT_EQ(compose_overlay(1, 1, on_clear).at(0, 0), (Pixel{255, 0, 0, 128}));

    const PositionedImage on_opaque[] = {{0, 0, &blue}, {0, 0, &half_red}};
    const auto over = compose_overlay(1, 1, on_opaque).at(0, 0);
    EXPECT_NEAR(over[0], 128, 1);
    EXPECT_EQ(over[1], 0);
    EXPECT_NEAR(over[2], 127, 1);
    EXPECT_EQ(over[3], 255);

    // Two halves: alpha 1 - (1 - a)^2, the colours weighted by their cover.
    const PositionedImage halves[] = {{0, 0, &half_blue}, {0, 0, &half_red}, {0, 0, &clear}};
    const auto both = compose_overlay(1, 1, halves).at(0, 0);
    EXPECT_NEAR(both[3], 192, 1);
    EXPECT_NEAR(both[0], 170, 1);
    EXPECT_NEAR(both[2], 85, 1);
}

TEST(OverlayFrame, ImagesStandAtTheirBoxesMovedByTheirOrigins)
{
    RenderConfig render;
    render.width = 32;
    render.height = 18;
    const Placed box{BubbleKind::bubble, 10, 8, 4, 4, std::nullopt, 0, 0};
    const ItemImage image{filled(2, 2, {0, 255, 0, 255}), -3, 5};
    const PlacedImage items[] = {{&box, &image}};
    const auto frame = overlay_frame_image(render, items);
    EXPECT_EQ(frame.width, 32u);
    EXPECT_EQ(frame.height, 18u);
    EXPECT_EQ(frame.at(7, 13), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(frame.at(8, 14), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(frame.at(9, 13), (Pixel{0, 0, 0, 0}));
}

} // namespace
} // namespace qrn
