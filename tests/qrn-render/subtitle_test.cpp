/*
 * Checks subtitle layout, wrapping, box measurement, baseline placement and image drawing, all
 * with the Noto test font at 44 pixels. The layout tests compare each unit's text and LineSpan
 * values of first unit, end unit and extent. The measure test compares whole SubtitleMeasure
 * values. The image tests scan the rendered RGBA pixels with extent_of and the white_fill and
 * black_ink predicates to find the text, outline, label and band. Most expected widths rest on
 * each full-width character advancing by exactly the font size, which the first test asserts.
 */
#include "qrn-render/subtitle.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "font_support.hpp"
#include "qrn-render/hlayout.hpp"

namespace qrn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Collects each unit's text in layout order, so a test can check how a string was split into units
// without also checking positions or glyphs.
std::vector<std::string> unit_texts(const HorizontalLayout& layout)
{
    std::vector<std::string> texts;
    for (const auto& unit : layout.units) texts.push_back(unit.text);
    return texts;
}

// Concatenates piece the given number of times; a count of zero or less gives the empty string,
// because the loop body never runs.
std::string repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(HorizontalLayout, UnitsPositionsAndLines)
{
    const auto& font = testing::noto();
    // A width of 1e6 lets nothing wrap, so all three units of 44 share one line of extent 3 x 44 =
    // 132.
    const auto layout = layout_horizontal(font, 44, "あいう", 1e6f);
    EXPECT_EQ(unit_texts(layout), (std::vector<std::string>{"あ", "い", "う"}));
    for (const auto& unit : layout.units) {
        EXPECT_FLOAT_EQ(unit.advance, 44);
        ASSERT_EQ(unit.glyphs.size(), 1u);
        EXPECT_FLOAT_EQ(unit.glyphs[0].x, 0);
        EXPECT_FLOAT_EQ(unit.glyphs[0].y, 0);
    }
    EXPECT_EQ(layout.lines, (std::vector<LineSpan>{{0, 3, 132}}));
    // At width 100 only two units fit (88 ≤ 100 < 132), so the third opens a line of 44 by itself.
    EXPECT_EQ(layout_horizontal(font, 44, "あいう", 100).lines, (std::vector<LineSpan>{{0, 2, 88}, {2, 3, 44}}));
    // The full stop would open the second line: the character before it goes too.
    const auto stop = layout_horizontal(font, 44, "あいう。", 132);
    ASSERT_EQ(stop.lines.size(), 2u);
    EXPECT_EQ(stop.lines[0], (LineSpan{0, 2, 88}));
    EXPECT_EQ(stop.lines[1].first, 2u);
    EXPECT_EQ(stop.lines[1].end, 4u);
    // The second line's extent is taken from the two units' own advances, since the full stop's
    // advance is not pinned to 44.
    EXPECT_FLOAT_EQ(stop.lines[1].extent, stop.units[2].advance + stop.units[3].advance);
    // Empty text yields no lines at all, not one empty line.
    EXPECT_TRUE(layout_horizontal(font, 44, "", 100).lines.empty());
}

TEST(SubtitleLines, LineBreaksReflowAsSpaces)
{
    const auto& font = testing::noto();
    // Reference layout with the two words separated by one space; each break form below must give
    // exactly the same units and lines.
    const auto spaced = layout_subtitle_lines(font, 44, 20, "あい うえ", 1840);
    for (const std::string text : {"あい\nうえ", "あい\r\nうえ", "あい\rうえ"}) {
        SCOPED_TRACE(text);
        const auto layout = layout_subtitle_lines(font, 44, 20, text, 1840);
        EXPECT_EQ(unit_texts(layout), unit_texts(spaced));
        EXPECT_EQ(layout.lines, spaced.lines);
    }
    // CRLF counts as one break, while LF and CR each count as one. So "a\r\n\nb" gives two spaces
    // between a and b, "\r\r" gives two, and a trailing break still leaves a trailing space.
    EXPECT_EQ(line_breaks_to_spaces("a\r\n\nb\r\rc\n"), "a  b  c ");
}

TEST(SubtitleLines, WrapInsideThePadding)
{
    const auto& font = testing::noto();
    // 1840 less 2 x 20 leaves 1800: forty characters of 44.
    const auto layout = layout_subtitle_lines(font, 44, 20, repeat("あ", 50), 1840);
    // Forty units of 44 take 1760 of the 1800 available, and the remaining ten make a second line
    // of 440.
    EXPECT_EQ(layout.lines, (std::vector<LineSpan>{{0, 40, 1760}, {40, 50, 440}}));
    // A band narrower than twice the padding: one unit per line.
    const auto narrow = layout_subtitle_lines(font, 44, 20, "あいう", 30);
    // Even when the width left after padding is negative (30 - 40), every unit is still placed,
    // one per line.
    EXPECT_EQ(narrow.lines.size(), 3u);
}

TEST(SubtitleMeasure, BandAndLabelSizes)
{
    const auto& font = testing::noto();
    // Same defaults as `defaults` except that the speaker label is switched off.
    RenderConfig hidden;
    hidden.subtitle_show_speaker = false;
    // The expected measure is built positionally. It lists the line count, the total height (text
    // plus 20 above and below), the label height, the label width and the widest line's extent.
    struct Case {
        const char* name;
        const RenderConfig& render;
        std::string text;
        std::optional<std::string_view> speaker;
        SubtitleMeasure measure;
    };
    const RenderConfig defaults;
    // Fifty characters of 44 make a name 2200 wide, far wider than the text it labels.
    const std::string long_name = repeat("名", 50);
    const Case cases[] = {
        {"empty text", defaults, "", std::nullopt, {0, 40, 0, 0, 0}},
        {"one line", defaults, "あいう", std::nullopt, {1, 44 + 40, 0, 0, 132}},
        // 44 x 0.4 + 2 x 44 = 105.6, rounded up.
        {"two lines", defaults, repeat("あ", 50), std::nullopt, {2, 106 + 40, 0, 0, 1760}},
        {"with a label", defaults, "あいう", "太郎", {1, 84, 64, 20 + 88, 132}},
        {"label hidden", hidden, "あいう", "太郎", {1, 84, 0, 0, 132}},
        {"empty name", defaults, "あいう", "", {1, 84, 0, 0, 132}},
        {"name wider than the band", defaults, "あ", long_name, {1, 84, 64, 20 + 2200, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The label figures come from twice the speaker padding of 10 plus the name's width (20 +
        // 88 for two characters); a hidden label or an empty name gives zeros.
        EXPECT_EQ(measure_subtitle_box(font, c.render, c.text, c.speaker), c.measure);
    }
    // Every kind of line break in a name is one space: a single-line label.
    const auto spaced = measure_subtitle_box(font, defaults, "あ", "太 郎");
    // A space widens the label beyond the 108 of the two characters alone, so the space is
    // measured as part of the name.
    EXPECT_GT(spaced.label_width, 20u + 88u);
    // LF, CRLF and CR in a name must each measure exactly like the single space.
    for (const std::string_view name : {"太\n郎", "太\r\n郎", "太\r郎"})
        EXPECT_EQ(measure_subtitle_box(font, defaults, "あ", name), spaced);
}

TEST(SubtitleBaselines, FaceBandCentredInEachLineBox)
{
    // Noto: ascender 1160, descender -288 at 44 px: 51.04 - 9.856 = 41.184.
    const auto baselines = subtitle_baselines(testing::noto(), 44, 64, 20, 61.6f, 3);
    ASSERT_EQ(baselines.size(), 3u);
    EXPECT_NEAR(baselines[0], 64 + 20 + 41.184f, 1e-3);
    EXPECT_NEAR(baselines[1], 64 + 20 + 61.6f + 41.184f, 1e-3);
    EXPECT_NEAR(baselines[2], 64 + 20 + 123.2f + 41.184f, 1e-3);
    // A count of zero yields no baselines.
    EXPECT_TRUE(subtitle_baselines(testing::noto(), 44, 0, 0, 10, 0).empty());
}

// The extent of the pixels that satisfy `keep`, within the rows [top,
// bottom) and the columns [left, right).
struct Extent {
    // Starts inverted (left above right), so empty() holds until a pixel is kept. The right and
    // bottom fields record the last kept column and row themselves.
    std::uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    // Only left and right are compared, because the first kept pixel sets all four bounds at once.
    bool empty() const { return left > right; }
};

// Scans the window of rows [top, bottom) and columns [left, right), clipped to the image, and
// grows the box around each pixel that keep accepts. The default right of UINT32_MAX means "up to
// the image width".
template <class Keep>
Extent extent_of(const RgbaImage& image, std::uint32_t top, std::uint32_t bottom, Keep keep, std::uint32_t left = 0,
                 std::uint32_t right = UINT32_MAX)
{
    Extent e;
    for (std::uint32_t y = top; y < bottom && y < image.height; ++y) {
        for (std::uint32_t x = left; x < right && x < image.width; ++x) {
            if (!keep(image.at(x, y))) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

// Fully opaque and above 240 in every channel for white_fill; alpha above 200 and every channel
// below 16 for black_ink.
bool white_fill(const Pixel& p) { return p[3] == 255 && p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool black_ink(const Pixel& p) { return p[3] > 200 && p[0] < 16 && p[1] < 16 && p[2] < 16; }

TEST(SubtitleImage, BandTextAndOutlineWithoutLabel)
{
    const auto& font = testing::noto();
    const RenderConfig render;
    // Without a speaker, the image is exactly the requested band size and its origin stays at 0,
    // 0.
    const auto image = draw_subtitle_image(font, render, "■■", std::nullopt, 600, 84);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(image->image.width, 600u);
    EXPECT_EQ(image->image.height, 84u);
    EXPECT_EQ(image->origin_x, 0);
    EXPECT_EQ(image->origin_y, 0);
    // The default band is transparent and has no stroke.
    EXPECT_EQ(image->image.at(500, 42), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(image->image.at(0, 0), (Pixel{0, 0, 0, 0}));

    // White squares from x = 20, on the line box of 44 below the padding;
    // a 3-pixel black outline around them and nothing further out.
    const auto fill = extent_of(image->image, 0, 84, white_fill);
    ASSERT_FALSE(fill.empty());
    // The fill begins within 10 pixels after the left padding of 20, and its right edge stays
    // short of 20 + 88, the end of two 44-wide units.
    EXPECT_GE(fill.left, 20u);
    EXPECT_LT(fill.left, 30u);
    EXPECT_GE(fill.top, 20u);
    EXPECT_LE(fill.bottom, 64u);
    EXPECT_LT(fill.right, 20u + 88u);
    const auto ink = extent_of(image->image, 0, 84, black_ink);
    // The default outline sits exactly 3 pixels outside the white fill on every side.
    EXPECT_EQ(ink.left, fill.left - 3);
    EXPECT_EQ(ink.right, fill.right + 3);
    EXPECT_EQ(ink.top, fill.top - 3);
    EXPECT_EQ(ink.bottom, fill.bottom + 3);
    const auto any = extent_of(image->image, 0, 84, [](const Pixel& p) { return p[3] > 0; });
    // No visible pixel, of any colour, lies more than 5 pixels left of the fill.
    EXPECT_GE(any.left + 5, fill.left);

    RenderConfig plain;
    // An outline width of 0 leaves no black ink anywhere.
    plain.subtitle_outline_width = 0;
    const auto unoutlined = draw_subtitle_image(font, plain, "■■", std::nullopt, 600, 84);
    ASSERT_TRUE(unoutlined);
    EXPECT_TRUE(extent_of(unoutlined->image, 0, 84, black_ink).empty());
}

TEST(SubtitleImage, LabelAboveTheBandsLeftEnd)
{
    const auto& font = testing::noto();
    RenderConfig render;
    // With opacity 1, the band shows its fill #102030 and a stroke of 4.
    render.subtitle_band_opacity = 1;
    render.subtitle_band_fill = "#102030";
    render.subtitle_band_stroke_width = 4;
    const auto image = draw_subtitle_image(font, render, "あ", "太郎", 600, 84);
    ASSERT_TRUE(image) << image.error().to_string();
    // Default font size 44 and speaker padding 10: a label 64 high and 108 wide.
    EXPECT_EQ(image->image.width, 600u);
    // The label's 64 rows are added above the band, and origin_y of -64 places the band's top at
    // the requested origin.
    EXPECT_EQ(image->image.height, 64u + 84u);
    EXPECT_EQ(image->origin_x, 0);
    EXPECT_EQ(image->origin_y, -64);
    const Pixel white{255, 255, 255, 255};
    // Label: stroke of 2 on its edge, #333333 inside, transparent beside it.
    EXPECT_EQ(image->image.at(0, 32), white);
    EXPECT_EQ(image->image.at(107, 32), white);
    EXPECT_EQ(image->image.at(3, 3), (Pixel{0x33, 0x33, 0x33, 255}));
    EXPECT_EQ(image->image.at(108, 32), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(image->image.at(300, 10), (Pixel{0, 0, 0, 0}));
    // The name in white between the paddings.
    const auto name =
        extent_of(image->image, 2, 62, [](const Pixel& p) { return p[3] == 255 && p[0] > 240; }, 2, 106);
    ASSERT_FALSE(name.empty());
    // The name lies within the speaker padding of 10 on each side, so between columns 10 and 108 -
    // 10 = 98.
    EXPECT_GE(name.left, 10u);
    EXPECT_LE(name.right, 98u);
    // Band: stroke inside its edge, then the fill.
    EXPECT_EQ(image->image.at(300, 64), white);
    EXPECT_EQ(image->image.at(300, 67), white);
    EXPECT_EQ(image->image.at(300, 68), (Pixel{0x10, 0x20, 0x30, 255}));
    // The stroke also runs down the band's last column.
    EXPECT_EQ(image->image.at(599, 100), white);
}

TEST(SubtitleImage, LabelWiderThanTheBand)
{
    RenderConfig render;
    render.subtitle_band_opacity = 1;
    const auto image = draw_subtitle_image(testing::noto(), render, "あ", "とても長い名前", 200, 84);
    ASSERT_TRUE(image);
    const auto measure = measure_subtitle_box(testing::noto(), render, "あ", "とても長い名前");
    EXPECT_GT(measure.label_width, 200u);
    // The image widens to the label's width instead of clipping the label.
    EXPECT_EQ(image->image.width, measure.label_width);
    // Row 100 lies in the band. With opacity 1 and no fill set, the band is opaque black within
    // its 200 columns and transparent beyond them.
    EXPECT_EQ(image->image.at(100, 100), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(image->image.at(250, 100), (Pixel{0, 0, 0, 0}));
}

TEST(SubtitleImage, FallbackColoursAndSizeErrors)
{
    const auto& font = testing::noto();
    RenderConfig render;
    render.subtitle_band_opacity = 1;
    render.subtitle_band_fill = "red";
    const auto image = draw_subtitle_image(font, render, "", std::nullopt, 50, 50);
    ASSERT_TRUE(image);
    // A band fill of "red" is drawn as the same opaque black as the default.
    EXPECT_EQ(image->image.at(25, 25), (Pixel{0, 0, 0, 255}));

    struct Case {
        std::uint32_t width, height;
        std::optional<std::string_view> speaker;
        std::string text;
    };
    // A width or height of 0, or a side of 40000, is refused. The message reports the size of the
    // whole image, so a label turns 100x40000 into 108x40064.
    const Case cases[] = {
        {0, 0, std::nullopt, "画像の大きさが不正です(0x0)"},
        {0, 100, std::nullopt, "画像の大きさが不正です(0x100)"},
        {100, 0, std::nullopt, "画像の大きさが不正です(100x0)"},
        {40000, 84, std::nullopt, "画像の大きさが不正です(40000x84)"},
        {100, 40000, "太郎", "画像の大きさが不正です(108x40064)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto refused = draw_subtitle_image(font, RenderConfig{}, "あ", c.speaker, c.width, c.height);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(), c.text);
    }
    // A label alone still makes an image.
    const auto label_only = draw_subtitle_image(font, RenderConfig{}, "あ", "太郎", 0, 0);
    ASSERT_TRUE(label_only);
    EXPECT_EQ(label_only->image.width, 108u);
    EXPECT_EQ(label_only->image.height, 64u);
}

} // namespace
} // namespace qrn
