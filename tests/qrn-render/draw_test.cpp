#include "qrn-render/draw.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "font_support.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

void expect_near(const Pixel& actual, const Pixel& expected, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance) << "channel " << i;
}

constexpr Pixel clear{0, 0, 0, 0};

TEST(Canvas, RefusesSizesTheRasteriserCannotHold)
{
    EXPECT_FALSE(Canvas::create(0, 10));
    EXPECT_FALSE(Canvas::create(10, 0));
    EXPECT_FALSE(Canvas::create(Canvas::MAX_SIDE + 1, 10));
    auto canvas = Canvas::create(3, 2);
    ASSERT_TRUE(canvas);
    const auto image = canvas->take_rgba();
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(24, 0));
}

TEST(BoxRects, FillAtOpacityAndStrokeInsideTheEdge)
{
    auto canvas = Canvas::create(200, 100);
    ASSERT_TRUE(canvas);
    draw_box_rects(*canvas, 10, 10, 100, 50, {200, 100, 50}, 0.5f, {0, 0, 255}, 4);
    const auto image = canvas->take_rgba();
    // Straight colour back out of the premultiplied surface.
    expect_near(image.at(60, 35), {200, 100, 50, 128});
    for (const auto& [x, y] : {std::pair{10, 35}, {13, 35}, {109, 35}, {60, 10}, {60, 59}})
        expect_near(image.at(x, y), {0, 0, 255, 255});
    expect_near(image.at(14, 35), {200, 100, 50, 128});
    for (const auto& [x, y] : {std::pair{9, 35}, {110, 35}, {60, 9}, {60, 60}}) EXPECT_EQ(image.at(x, y), clear);
}

TEST(BoxRects, EdgeCases)
{
    struct Case {
        const char* name;
        float x, y, w, h, opacity, stroke;
        Pixel centre; // at (5, 5)
        Pixel corner; // at (0, 0)
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"zero width draws nothing", 0, 0, 0, 10, 1, 2, clear, clear},
        {"not a number draws nothing", nan, 0, 10, 10, 1, 2, clear, clear},
        {"opacity clamped to 1", 0, 0, 10, 10, 7, 0, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"opacity 0 keeps the stroke", 0, 0, 10, 10, 0, 1, clear, {0, 255, 0, 255}},
        {"negative stroke is none", 0, 0, 10, 10, 1, -3, {255, 0, 0, 255}, {255, 0, 0, 255}},
        // The inset rectangle would have no size: filled, not stroked.
        {"stroke wider than the box", 0, 0, 10, 10, 1, 12, {255, 0, 0, 255}, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = Canvas::create(20, 20);
        ASSERT_TRUE(canvas);
        draw_box_rects(*canvas, c.x, c.y, c.w, c.h, {255, 0, 0}, c.opacity, {0, 255, 0}, c.stroke);
        const auto image = canvas->take_rgba();
        EXPECT_EQ(image.at(5, 5), c.centre);
        EXPECT_EQ(image.at(0, 0), c.corner);
    }
}

// The glyph as the font parser's own rasteriser draws it at `pixels` per em,
// its origin at (x, baseline) of a width x height field of coverage.
std::vector<int> parser_raster(const std::filesystem::path& path, std::uint16_t glyph, int pixels, int x,
                               int baseline, int width, int height)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path_to_utf8(path).c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)), 0);
    EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    std::vector<int> coverage(static_cast<std::size_t>(width * height), 0);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int px = x + face->glyph->bitmap_left + static_cast<int>(col);
            const int py = baseline - face->glyph->bitmap_top + static_cast<int>(row);
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            coverage[static_cast<std::size_t>(py * width + px)] = bitmap.buffer[row * bitmap.pitch + col];
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return coverage;
}

TEST(GlyphOutlines, MatchTheParsersRasterForBothOutlineKinds)
{
    // IPAex has quadratic outlines, Noto cubic ones.
    struct Case {
        std::filesystem::path path;
        const FontFace& font;
    };
    const Case cases[] = {{testing::IPAEX_GOTHIC, testing::ipaex()}, {testing::NOTO_CJK, testing::noto()}};
    constexpr int size = 256;
    constexpr int origin_x = 20;
    constexpr int baseline = 250;
    for (const auto& c : cases) {
        SCOPED_TRACE(path_to_utf8(c.path.filename()));
        for (const std::string text : {"あ", "O", "@"}) {
            SCOPED_TRACE(text);
            const auto layout = layout_horizontal(c.font, size, text, 1e6f);
            auto canvas = Canvas::create(320, 320);
            auto face = OutlineFace::open(c.font);
            ASSERT_TRUE(canvas && face);
            draw_outlined_glyphs(*canvas, *face, layout, 0, origin_x, baseline, size, GlyphPaint::fill({0, 0, 0}));
            const auto ours = canvas->take_rgba();
            const auto theirs =
                parser_raster(c.path, layout.units.at(0).glyphs.at(0).glyph_id, size, origin_x, baseline, 320, 320);
            int covered = 0;
            int differing = 0;
            for (std::uint32_t y = 0; y < 320; ++y) {
                for (std::uint32_t x = 0; x < 320; ++x) {
                    const int a = ours.at(x, y)[3];
                    const int b = theirs[y * 320 + x];
                    covered += a > 0 || b > 0;
                    differing += std::abs(a - b) > 64;
                }
            }
            ASSERT_GT(covered, 1000);
            EXPECT_LT(differing, covered / 200) << differing << " of " << covered;
        }
    }
}

TEST(GlyphOutlines, ColumnGlyphsTakeTheirKindsTurn)
{
    const auto& font = testing::noto();
    const TextStyle style{font, 40, 0.4f, 0, 400};
    // A sideways run lies along the column: taller than wide.
    const auto layout = layout_columns(style, "HHHH", 400);
    auto canvas = Canvas::create(100, 300);
    auto face = OutlineFace::open(font);
    ASSERT_TRUE(canvas && face);
    fill_column_glyphs(*canvas, *face, layout, 0, 30, 10, 40, {0, 0, 0});
    const auto image = canvas->take_rgba();
    std::uint32_t left = 100, right = 0, top = 300, bottom = 0;
    for (std::uint32_t y = 0; y < 300; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            if (image.at(x, y)[3] < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_LE(left, right);
    EXPECT_GT(bottom - top, 2 * (right - left));
    // Within the column of 40 from x = 30, starting at the top.
    EXPECT_GE(left, 30u);
    EXPECT_LE(right, 70u);
    EXPECT_GE(top, 10u);
    EXPECT_LE(top, 16u);
}

TEST(GlyphOutlines, StrokeOfZeroWidthPaintsNothing)
{
    const auto layout = layout_horizontal(testing::noto(), 40, "あ", 1e6f);
    auto canvas = Canvas::create(60, 60);
    auto face = OutlineFace::open(testing::noto());
    ASSERT_TRUE(canvas && face);
    draw_outlined_glyphs(*canvas, *face, layout, 0, 10, 50, 40, GlyphPaint::stroke({0, 0, 0}, 0));
    draw_outlined_glyphs(*canvas, *face, layout, 5, 10, 50, 40, GlyphPaint::fill({0, 0, 0}));
    EXPECT_EQ(canvas->take_rgba().pixels, std::vector<std::uint8_t>(60 * 60 * 4, 0));
}

} // namespace
} // namespace qrn
