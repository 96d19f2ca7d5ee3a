/*
 * Checks vertical text layout. split_runs divides UTF-8 text by byte offsets into upright,
 * tate-chu-yoko and sideways runs, and layout_vertical shapes those runs into per-unit glyphs
 * placed in a column. layout_columns, measure_text_box and text_fits_box break the units into
 * columns under the kinsoku rules and size the box around them. Horizontal shaping through
 * layout_horizontal is the reference for glyph ids, widths and pen positions. The last test runs
 * layout on several threads and checks that the results do not vary.
 */
#include "qrn-render/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "font_support.hpp"
#include "qrn-render/hlayout.hpp"

namespace qrn {
namespace {

TextStyle style_of(const FontFace& font, std::uint32_t padding = 28, std::uint32_t max_height = 594)
{
    // Font size 44, a column gap of 0.4 of the size (17.6), then padding and maximum column
    // height; the Columns tests rely on these numbers.
    return TextStyle{font, 44.0f, 0.4f, padding, max_height};
}

// The glyph a character gets when shaped on its own, horizontally.
std::uint16_t horizontal_glyph(const FontFace& font, std::string_view text)
{
    // A width limit of 1000 keeps the text on one line, so unit 0 holds the glyph.
    const auto layout = layout_horizontal(font, 44, text, 1000);
    return layout.units.at(0).glyphs.at(0).glyph_id;
}

std::vector<std::string> unit_texts(const std::vector<LayoutUnit>& units)
{
    std::vector<std::string> texts;
    for (const auto& unit : units) texts.push_back(unit.text);
    return texts;
}

TEST(SplitRuns, PrintableAsciiAgainstTheRest)
{
    using K = RunKind;
    struct Case {
        std::string text;
        std::vector<TextRun> runs;
    };
    // Offsets are UTF-8 bytes, three per kana, kanji or fullwidth letter, so "ＡＢ１２" spans 0 to 12.
    // One or two ASCII digits become TateChuYoko, and a longer run, or one with letters or a
    // space, lies Sideways. A tab is not printable ASCII and stays Upright.
    const Case cases[] = {
        {"第12話", {{K::Upright, 0, 3}, {K::TateChuYoko, 3, 5}, {K::Upright, 5, 8}}},
        {"7", {{K::TateChuYoko, 0, 1}}},
        {"123", {{K::Sideways, 0, 3}}},
        {"1a", {{K::Sideways, 0, 2}}},
        {"あ あ", {{K::Upright, 0, 3}, {K::Sideways, 3, 4}, {K::Upright, 4, 7}}},
        {"ＡＢ１２", {{K::Upright, 0, 12}}},
        {"a\tb", {{K::Sideways, 0, 1}, {K::Upright, 1, 2}, {K::Sideways, 2, 3}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_runs(c.text), c.runs);
    }
}

TEST(VerticalLayout, PunctuationAndSmallKanaTakeTheirVerticalForms)
{
    for (const FontFace* font : {&testing::noto(), &testing::ipaex()}) {
        SCOPED_TRACE(std::string(vertical_feature_name(font->vertical_feature)));
        for (const std::string text : {"「", "」", "、", "。", "ー", "ぁ", "ゃ", "っ", "ァ", "ャ", "ッ"}) {
            SCOPED_TRACE(text);
            const auto units = layout_vertical(style_of(*font), text);
            ASSERT_EQ(units.size(), 1u);
            ASSERT_EQ(units[0].glyphs.size(), 1u);
            EXPECT_EQ(units[0].glyphs[0].kind, RunKind::Upright);
            // A vertical form shows as a glyph id different from the one horizontal shaping picks,
            // while the plain kanji below keeps the same id.
            EXPECT_NE(units[0].glyphs[0].glyph_id, horizontal_glyph(*font, text));
        }
        const auto plain = layout_vertical(style_of(*font), "漢");
        EXPECT_EQ(plain.at(0).glyphs.at(0).glyph_id, horizontal_glyph(*font, "漢"));
    }
}

TEST(VerticalLayout, UprightGlyphsAreCentredAcrossTheColumn)
{
    const auto units = layout_vertical(style_of(testing::noto()), "あい");
    ASSERT_EQ(units.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(units[i].advance, 44);
        // A full-width glyph spans the column: its origin is at the left
        // edge and one vertical ascent (880 units) below the unit's top.
        EXPECT_NEAR(units[i].glyphs[0].x, 0, 1e-4);
        // 880 * 0.044 is 38.72.
        EXPECT_NEAR(units[i].glyphs[0].y, 880 * 0.044f, 1e-3);
    }
}

TEST(VerticalLayout, TwoDigitsStandAcrossTheColumnInOneEm)
{
    const auto& font = testing::noto();
    const auto units = layout_vertical(style_of(font), "第12話");
    EXPECT_EQ(unit_texts(units), (std::vector<std::string>{"第", "12", "話"}));
    const auto& number = units.at(1);
    EXPECT_FLOAT_EQ(number.advance, 44);
    ASSERT_EQ(number.glyphs.size(), 2u);
    const float scale = 44.0f / 1000;
    // (1160 - 288) * 0.044 is 38.368, so every digit's y is (44 + 38.368) / 2 = 41.184.
    const float body = (1160 - 288) * scale;
    for (const auto& glyph : number.glyphs) {
        EXPECT_EQ(glyph.kind, RunKind::TateChuYoko);
        EXPECT_FLOAT_EQ(glyph.y, (44 + body) / 2);
    }
    // Wider than an em: squeezed to exactly one em, from the left edge.
    const auto digits = layout_horizontal(font, 44, "12", 1000);
    const float width = digits.lines.at(0).extent;
    ASSERT_GT(width, 44);
    // x_scale is 44 / width, so the first digit starts at 0 and the second's scaled advance ends
    // exactly at 44.
    EXPECT_FLOAT_EQ(number.glyphs[0].x_scale, 44 / width);
    EXPECT_NEAR(number.glyphs[0].x, 0, 1e-4);
    EXPECT_NEAR(number.glyphs[1].x + digits.units[1].advance * number.glyphs[1].x_scale, 44, 1e-3);

    // A narrow single digit keeps its width and is centred.
    const auto one = layout_vertical(style_of(font), "第1話").at(1);
    const float digit = layout_horizontal(font, 44, "1", 1000).lines.at(0).extent;
    ASSERT_LT(digit, 44);
    EXPECT_EQ(one.glyphs.at(0).x_scale, 1);
    // A digit of width d sits at (44 - d) / 2 with x_scale 1, and the unit still advances a full
    // em.
    EXPECT_NEAR(one.glyphs.at(0).x, (44 - digit) / 2, 1e-3);
    EXPECT_FLOAT_EQ(one.advance, 44);
}

TEST(VerticalLayout, OtherAsciiLiesSidewaysOneUnitPerCharacter)
{
    const auto& font = testing::noto();
    // Sideways glyphs all share one x: the column centre 22 minus half of 38.368, which is 2.816.
    const float across = 22 - (1160 - 288) * 0.044f / 2;
    struct Case {
        std::string text;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"第123話", {"第", "1", "2", "3", "話"}},
        {"1a", {"1", "a"}},
        {"あ あ", {"あ", " ", "あ"}},
        {"Word", {"W", "o", "r", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto units = layout_vertical(style_of(font), c.text);
        EXPECT_EQ(unit_texts(units), c.units);
        for (const auto& run : split_runs(c.text)) {
            if (run.kind != RunKind::Sideways) continue;
            // The run is shaped as a whole, kerning included.
            const auto horizontal = layout_horizontal(font, 44, c.text.substr(run.begin, run.end - run.begin), 1e6f);
            const auto first = std::find_if(units.begin(), units.end(), [&](const LayoutUnit& unit) {
                return unit.text == horizontal.units.at(0).text && unit.glyphs.at(0).kind == RunKind::Sideways;
            });
            ASSERT_NE(first, units.end());
            for (std::size_t i = 0; i < horizontal.units.size(); ++i) {
                const auto& unit = first[static_cast<std::ptrdiff_t>(i)];
                EXPECT_FLOAT_EQ(unit.advance, horizontal.units[i].advance);
                ASSERT_EQ(unit.glyphs.size(), 1u);
                EXPECT_EQ(unit.glyphs[0].kind, RunKind::Sideways);
                EXPECT_FLOAT_EQ(unit.glyphs[0].x, across);
                // The horizontal pen x becomes the vertical y, so kerning inside the run carries
                // over.
                EXPECT_FLOAT_EQ(unit.glyphs[0].y, horizontal.units[i].glyphs[0].x);
            }
        }
    }
    // Fullwidth digits and letters stand upright.
    for (const auto& unit : layout_vertical(style_of(font), "１２ＡＢ")) {
        EXPECT_EQ(unit.glyphs.at(0).kind, RunKind::Upright);
        EXPECT_FLOAT_EQ(unit.advance, 44);
    }
}

TEST(VerticalLayout, GraphemeClustersMakeUnits)
{
    // A combining mark shares its base's unit.
    const auto units = layout_vertical(style_of(testing::noto()), "か\u3099き");
    EXPECT_EQ(unit_texts(units), (std::vector<std::string>{"か\u3099", "き"}));
    // A ligature of two clusters makes them one unit.
    const auto word = layout_vertical(style_of(testing::noto()), "fine");
    EXPECT_EQ(unit_texts(word), (std::vector<std::string>{"fi", "n", "e"}));
    EXPECT_EQ(word.at(0).glyphs.size(), 1u);
    EXPECT_TRUE(layout_vertical(style_of(testing::noto()), "").empty());
}

TEST(Columns, BreakWithKinsoku)
{
    const auto style = style_of(testing::noto());
    // Five em per column: the full stop would open column two.
    const auto layout = layout_columns(style, "あいうえお。か", 5 * 44);
    ASSERT_EQ(layout.columns.size(), 2u);
    EXPECT_EQ(layout.columns[0], (LineSpan{0, 4, 4 * 44}));
    EXPECT_EQ(layout.columns[1].first, 4u);
    EXPECT_EQ(layout.columns[1].end, 7u);
    EXPECT_EQ(layout.units[4].text, "お");
    EXPECT_FLOAT_EQ(layout.width, 2 * 44 + 44 * 0.4f);
    EXPECT_FLOAT_EQ(layout.columns[1].extent, 3 * 44);
    EXPECT_FLOAT_EQ(layout.height, 4 * 44);

    float abcd = 0;
    for (const auto& unit : layout_vertical(style, "abcd")) abcd += unit.advance;
    // With the limit equal to the width of "abcd", the comma would fall at the start of column
    // two; only that start is checked, not where the break lands.
    const auto word = layout_columns(style, "abcd,ef", abcd);
    ASSERT_GE(word.columns.size(), 2u);
    EXPECT_NE(word.units[word.columns[1].first].text, ",");
    EXPECT_EQ(layout_columns(style, "", 100).columns.size(), 0u);
}

TEST(Columns, FitAndMeasureAgree)
{
    const auto& font = testing::noto();
    const std::string texts[] = {
        "あ",
        "「こんにちは」と言った。",
        "第12話、ついに来たー！",
        "ぁぃぅぇぉっゃゅょ。",
        "小さな声で「ねえ、聞こえる？」とささやいた。それから長い沈黙が続いた。",
        "ABC123と漢字",
    };
    for (const std::uint32_t max_height : {200u, 594u}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(text + " / " + std::to_string(max_height));
            const auto style = style_of(font, 28, max_height);
            // The measured box must fit, while one pixel less width, or 45 less height (more than
            // one em of 44), must not.
            const auto size = measure_text_box(style, text);
            EXPECT_TRUE(text_fits_box(style, text, size.width, size.height));
            EXPECT_FALSE(text_fits_box(style, text, size.width - 1, size.height));
            EXPECT_FALSE(text_fits_box(style, text, size.width, size.height - 45));
        }
    }
}

TEST(Columns, BoxEdges)
{
    const auto& font = testing::noto();
    const auto style = style_of(font, 28, 594);
    // One column of 44 fits 100 (44 <= 44.001), not 99.
    EXPECT_TRUE(text_fits_box(style, "あ", 100, 100));
    EXPECT_FALSE(text_fits_box(style, "あ", 99, 100));
    // Exactly the padding never fits, even empty text; anything larger does.
    EXPECT_FALSE(text_fits_box(style, "", 56, 200));
    EXPECT_FALSE(text_fits_box(style, "", 200, 56));
    EXPECT_TRUE(text_fits_box(style, "", 57, 57));
    // Padding of 28 on each side adds 56: three kana stand 3 * 44 = 132 tall, and one column is 44
    // + 56 = 100 wide.
    EXPECT_EQ(measure_text_box(style, ""), (BoxSize{100, 100}));
    EXPECT_EQ(measure_text_box(style, "あいう"), (BoxSize{100, 56 + 132}));
    // A column limit below one em still gives each unit its room.
    const auto tiny = style_of(font, 0, 10);
    // ceil(88 + 17.6) is 106. With max height 10, below one em, each kana takes its own column,
    // and with zero padding the height is one em.
    const auto two_columns = static_cast<std::uint32_t>(std::ceil(2 * 44 + 44 * 0.4f));
    EXPECT_EQ(measure_text_box(tiny, "あい"), (BoxSize{two_columns, 44}));
}

TEST(VerticalLayout, SameResultOnManyThreads)
{
    const auto style = style_of(testing::noto());
    const std::string text = "「第12話、ABC。」ぁっー";
    const auto expected = layout_columns(style, text, 200);
    std::vector<std::jthread> threads;
    // Atomic because every worker thread may increment it.
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const auto layout = layout_columns(style, text, 200);
                bool same = layout.columns == expected.columns && layout.units.size() == expected.units.size();
                // Only glyph counts and each unit's first glyph id are compared, along with the
                // column ranges and unit count.
                for (std::size_t u = 0; same && u < layout.units.size(); ++u)
                    same = layout.units[u].glyphs.size() == expected.units[u].glyphs.size() &&
                           layout.units[u].glyphs[0].glyph_id == expected.units[u].glyphs[0].glyph_id;
                if (!same) ++mismatches;
            }
        });
    }
    // Destroying the jthreads joins them, so every worker has finished before mismatches is read.
    threads.clear();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace qrn
