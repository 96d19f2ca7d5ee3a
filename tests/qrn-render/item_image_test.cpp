#include "qrn-render/item_image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "font_support.hpp"
#include "qrn-render/overlay.hpp"
#include "qrn-render/subtitle.hpp"
#include "render_printers.hpp"
#include "scene_fixture.hpp"

namespace qrn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel clear{0, 0, 0, 0};
constexpr Pixel black{0, 0, 0, 255};
constexpr Pixel white{255, 255, 255, 255};

void expect_near(const Pixel& actual, const Pixel& expected, int tolerance = 2)
{
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance) << "channel " << i;
}

// Black outline, white fill, red text: each shows where it lands.
const BoxPaint paint{4, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}};

TextStyle bubble_style() { return TextStyle{testing::noto(), 44, 0.4f, 28, 594}; }

bool is_text(const Pixel& p) { return p[3] > 0 && p[0] > 128 && p[1] < 128; }

struct Box {
    std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    bool empty() const { return right == 0; }
};

// The bounding box of the text-coloured pixels within x0 … x1.
Box text_bounds(const RgbaImage& image, std::uint32_t x0 = 0, std::uint32_t x1 = UINT32_MAX)
{
    Box box;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = x0; x < std::min(x1, image.width); ++x) {
            if (!is_text(image.at(x, y))) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

TEST(BubbleImage, ExtentOfBodyTailAndOutline)
{
    const auto style = bubble_style();
    // 200 x 100 with outline 4 and the tail (0, 130): tip (100, 180).
    const auto image = draw_bubble_image(style, paint, "", 200, 100, Tail{0, 130}, false, false);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(image->image.width, 208u);
    EXPECT_EQ(image->image.height, 188u);
    EXPECT_EQ(image->origin_x, -4);
    EXPECT_EQ(image->origin_y, -4);
    const auto at = [&](int x, int y) { return image->image.at(x + 4, y + 4); }; // box coordinates
    // The outline runs outside the body's edge, the fill inside it.
    expect_near(at(-3, 50), black);
    expect_near(at(-1, 50), black);
    expect_near(at(1, 50), white);
    expect_near(at(100, 50), white);
    expect_near(at(198, 50), white);
    expect_near(at(201, 50), black);
    // The corners are rounded with a radius of 40.
    EXPECT_EQ(at(-4, -4), clear);
    EXPECT_EQ(at(2, 2), clear);
    // The tail: filled down its middle, no outline where it leaves the body,
    // and outlined round its tip.
    expect_near(at(100, 101), white);
    expect_near(at(100, 130), white);
    expect_near(at(100, 182), black);
    EXPECT_EQ(at(60, 150), clear);
    // Half the base is 12: 60.5 rows below the centre the tail is 6.4 wide
    // on each side, its outline 4 more.
    for (const int side : {-1, 1}) {
        const auto column = [&](double offset) { return static_cast<int>(100 + side * offset - 0.5); };
        expect_near(at(column(4.5), 110), white);
        expect_near(at(column(8.5), 110), black);
        EXPECT_EQ(at(column(12.5), 110), clear);
    }

    const auto bare = draw_bubble_image(style, {0, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}}, "", 200, 100,
                                        Tail{0, 130}, false, false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->image.width, 200u);
    EXPECT_EQ(bare->image.height, 180u);
    EXPECT_EQ(bare->origin_x, 0);
    EXPECT_EQ(bare->origin_y, 0);
    expect_near(bare->image.at(1, 50), white);

    // A tail of (0, 0) draws nothing beyond the body.
    const auto none = draw_bubble_image(style, paint, "", 200, 100, std::nullopt, false, false);
    const auto zero = draw_bubble_image(style, paint, "", 200, 100, Tail{0, 0}, false, false);
    ASSERT_TRUE(none && zero);
    EXPECT_EQ(zero->image.width, 208u);
    EXPECT_EQ(zero->image.height, 108u);
    EXPECT_EQ(zero->image.pixels, none->image.pixels);
}

TEST(BubbleImage, ATailUpAndLeftKeepsTheBoxInPlace)
{
    const auto style = bubble_style();
    // The centre of a 201 x 101 box is (100, 50): the tip lies at (-50, -70).
    const auto image = draw_bubble_image(style, paint, "", 201, 101, Tail{-150, -120}, false, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->origin_x, -54);
    EXPECT_EQ(image->origin_y, -74);
    EXPECT_EQ(image->image.width, 201u + 54 + 4);
    EXPECT_EQ(image->image.height, 101u + 74 + 4);

    RenderConfig render;
    render.width = 640;
    render.height = 360;
    const Placed box = testing::hand_box(BubbleKind::bubble, 300, 200, 201, 101, Tail{-150, -120});
    const PlacedImage items[] = {{&box, &*image}};
    const auto frame = overlay_frame_image(render, items);
    EXPECT_EQ(frame.width, 640u);
    EXPECT_EQ(frame.height, 360u);
    expect_near(frame.at(400, 250), white);  // the box centre
    expect_near(frame.at(300 + 1, 250), white); // just inside its left edge
    expect_near(frame.at(300 - 2, 250), black);
    expect_near(frame.at(250 - 2, 130 - 1), black); // round the tip
    EXPECT_EQ(frame.at(520, 250), clear);
}

TEST(BubbleImage, TextCentredInColumnsReadRightToLeft)
{
    const auto style = bubble_style();
    // One character a column: 一 (one stroke) right, 二 (two) left of it.
    const auto image = draw_bubble_image(style, paint, "一二", 162, 100, std::nullopt, false, false);
    ASSERT_TRUE(image);
    const auto strokes = [&](std::uint32_t x0, std::uint32_t x1) {
        int runs = 0;
        bool inside = false;
        for (std::uint32_t y = 0; y < image->image.height; ++y) {
            bool any = false;
            for (std::uint32_t x = x0; x < x1; ++x) any = any || is_text(image->image.at(x + 4, y));
            if (any && !inside) ++runs;
            inside = any;
        }
        return runs;
    };
    // The block's right edge is at 28 + (106 + 105.6) / 2: columns at
    // 89.8 … 133.8 and 28.2 … 72.2.
    EXPECT_EQ(strokes(90, 134), 1);
    EXPECT_EQ(strokes(28, 73), 2);

    // A single column centred both ways.
    const auto one = draw_bubble_image(style, paint, "あいう", 300, 400, std::nullopt, false, false);
    ASSERT_TRUE(one);
    const Box ink = text_bounds(one->image);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0 - 4, 150, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0 - 4, 200, 6);
}

TEST(BubbleImage, ClippedBoxesCutTheTextAtTheInnerArea)
{
    const auto style = bubble_style();
    const std::string text = "あいうえおかきくけこさしすせそ";
    // Too small for the text: unclipped, the columns spill over the edges.
    const auto spilled = draw_bubble_image(style, paint, text, 120, 150, std::nullopt, false, false);
    const auto clipped = draw_bubble_image(style, paint, text, 120, 150, std::nullopt, false, true);
    ASSERT_TRUE(spilled && clipped);
    const Box wide = text_bounds(spilled->image);
    const Box cut = text_bounds(clipped->image);
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(wide.left, 28u + 4);
    // Inside 28 … 92 by 28 … 122 of the box, the image 4 pixels larger.
    EXPECT_GE(cut.left, 32u);
    EXPECT_LE(cut.right, 96u);
    EXPECT_GE(cut.top, 32u);
    EXPECT_LE(cut.bottom, 126u);

    // A note whose padding leaves no inner area shows no text.
    const TextStyle wide_padding{testing::noto(), 44, 0.4f, 60, 648};
    const auto note = draw_bubble_image(wide_padding, paint, "雨", 120, 200, std::nullopt, true, true);
    ASSERT_TRUE(note);
    EXPECT_TRUE(text_bounds(note->image).empty());
}

TEST(BubbleImage, TextStaysInsideTheRoundedBody)
{
    const auto& font = testing::noto();
    RenderConfig render;
    render.width = 1280;
    render.height = 720;
    render.text_color = "#FF0000";
    const TextStyle style = item_text_style(font, render, false);
    // 国 inks its em box nearly to the corners: full columns of it put ink
    // at all four corners of the text area.
    const auto per_column = static_cast<int>(static_cast<float>(style.max_height) / style.font_size);
    std::string text;
    for (std::size_t columns = 1; columns <= 8; ++columns) {
        for (int i = 0; i < per_column; ++i) text += "国";
        SCOPED_TRACE(fmt::format("{} columns", columns));
        const BoxSize size = measure_text_box(style, text);
        const auto inner_height = static_cast<float>(size.height - 2 * style.padding);
        ASSERT_EQ(layout_columns(style, text, inner_height).columns.size(), columns);
        const Placed box = testing::hand_box(BubbleKind::bubble, 0, 0, size.width, size.height);
        const auto drawn = render_item_image(testing::line_item("S01-L001", text, 0, 1000, 0), box, false, render,
                                             font);
        // The same bubble without text: where its body is.
        const auto body = render_item_image(testing::line_item("S01-L001", "", 0, 1000, 0), box, false, render, font);
        ASSERT_TRUE(drawn && body);
        ASSERT_EQ(drawn->image.pixels.size(), body->image.pixels.size());
        std::size_t inked = 0;
        std::size_t outside = 0;
        std::string first_outside;
        for (std::uint32_t y = 0; y < drawn->image.height; ++y) {
            for (std::uint32_t x = 0; x < drawn->image.width; ++x) {
                const Pixel pixel = drawn->image.at(x, y);
                // Red over the white fill, the black outline or nothing.
                if (pixel[3] == 0 || pixel[0] < pixel[1] + 64) continue;
                ++inked;
                // Only wholly inside the body is the fill pure and opaque.
                if (body->image.at(x, y) == white) continue;
                if (outside++ == 0)
                    first_outside = fmt::format("({}, {})", x + drawn->origin_x, y + drawn->origin_y);
            }
        }
        EXPECT_GT(inked, 1000u);
        EXPECT_EQ(outside, 0u) << "the first at " << first_outside << " of the " << size.width << " x "
                               << size.height << " box";
    }
}

TEST(NoteImage, RectangleWithTheOutlineInside)
{
    const auto style = bubble_style();
    const BoxPaint note_paint{3, {0xFF, 0xFB, 0xE6}, {0, 0, 0}, {255, 0, 0}};
    const auto image = draw_bubble_image(style, note_paint, "", 300, 200, Tail{5, 500}, true, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.width, 300u);
    EXPECT_EQ(image->image.height, 200u);
    EXPECT_EQ(image->origin_x, 0);
    EXPECT_EQ(image->origin_y, 0);
    for (const auto& [x, y] : {std::pair{0, 100}, {2, 100}, {297, 100}, {299, 100}, {150, 0}, {150, 199}})
        expect_near(image->image.at(x, y), black);
    for (const auto& [x, y] : {std::pair{3, 100}, {296, 100}, {150, 3}, {150, 196}, {150, 100}})
        expect_near(image->image.at(x, y), {0xFF, 0xFB, 0xE6, 255});

    const auto flat = draw_bubble_image(style, note_paint, "", 0, 200, std::nullopt, true, false);
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().to_string(), "画像の大きさが不正です(0x200)");
    // A bubble without area draws its tail alone.
    const auto line = draw_bubble_image(style, paint, "", 0, 100, Tail{0, 20}, false, false);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->image.width, 8u);
    EXPECT_EQ(line->image.height, 108u);
    EXPECT_EQ(line->image.at(4, 10), clear);
    expect_near(line->image.at(4, 60), black);
    const auto huge = draw_bubble_image(style, paint, "", 40000, 20, std::nullopt, false, false);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(), "画像の大きさが不正です(40008x28)");
}

TEST(ItemImage, ByKindWithTheFitCheck)
{
    const auto& font = testing::noto();
    RenderConfig render;
    const auto note = testing::note_item("S01-N01", "雨が降っている", 0, 1000, 0);
    const auto small = testing::hand_box(BubbleKind::note, 0, 0, 50, 50);
    const auto refused = render_item_image(note, small, false, render, font);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "文字が枠に収まりません(枠 50x50、文字「雨が降っている」)");
    // Clipped, the same box is drawn, in the note's colours.
    const auto drawn = render_item_image(note, small, true, render, font);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->image.width, 50u);
    expect_near(drawn->image.at(25, 4), {0xFF, 0xFB, 0xE6, 255});

    const auto line = testing::line_item("S01-L001", "はい", 0, 1000, 1);
    const auto bubble_box = testing::hand_box(BubbleKind::bubble, 0, 0, 100, 144, Tail{0, 150});
    const auto bubble = render_item_image(line, bubble_box, false, render, font);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->origin_x, -4); // render.bubble_stroke_width
    EXPECT_EQ(bubble->image.height, 4u + 72 + 150 + 4);

    // Subtitles: the band's image, or one clear pixel for a band of no height.
    const auto sub = testing::line_item("S01-L002", "こんにちは", 0, 1000, 2, RenderStyle::subtitle, "花子");
    const auto band = render_item_image(sub, testing::hand_box(BubbleKind::bubble, 40, 956, 1840, 84), false,
                                        render, font);
    const auto direct = draw_subtitle_image(font, render, "こんにちは", "花子", 1840, 84);
    ASSERT_TRUE(band && direct);
    EXPECT_EQ(band->origin_y, -64);
    EXPECT_EQ(band->image.pixels, direct->image.pixels);
    for (const auto& [text, height] : {std::pair{"こんにちは", 0u}, {"", 40u}}) {
        const auto empty = render_item_image(testing::line_item("S01-L003", text, 0, 1000, 3, RenderStyle::subtitle),
                                             testing::hand_box(BubbleKind::bubble, 40, 1040, 1840, height), false,
                                             render, font);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->image.width, 1u);
        EXPECT_EQ(empty->image.height, 1u);
        EXPECT_EQ(empty->image.at(0, 0), clear);
    }
}

} // namespace
} // namespace qrn
