#include "qrn-render/display_items.hpp"

#include <gtest/gtest.h>

#include "font_support.hpp"
#include "render_printers.hpp"
#include "scene_fixture.hpp"

namespace qrn {
namespace {

using testing::hand_box;
using testing::timeline_line;
using testing::timeline_scene;

Timeline two_lines_and_a_note()
{
    Timeline t;
    t.duration_ms = 5000;
    t.scenes = {timeline_scene("S01", std::nullopt, {NoteEntry{"S01-N01", "雨が降っている", 0, 3000}})};
    t.lines = {timeline_line("S01-L001", "S01", "花子", "おはよう", 300, 1000),
               timeline_line("S01-L002", "S01", "太郎", "やあ", 1000, 2000)};
    return t;
}

TEST(DisplayItems, LinesThenStageDirectionsWithTheirOrder)
{
    std::vector<std::string> warnings;
    const auto items = build_display_items(two_lines_and_a_note(), {}, warnings);
    ASSERT_TRUE(items);
    const std::vector<DisplayItem> expected{
        {"S01-L001", "おはよう", "花子", 300, 1000, 0, false, std::nullopt},
        {"S01-L002", "やあ", "太郎", 1000, 2000, 1, false, std::nullopt},
        {"S01-N01", "雨が降っている", std::nullopt, 0, 3000, 2, true, std::nullopt},
    };
    EXPECT_EQ(*items, expected);
    EXPECT_TRUE(warnings.empty());

    // A zero-length line is left out; the others keep their keys.
    auto timeline = two_lines_and_a_note();
    timeline.lines[0].end_ms = timeline.lines[0].start_ms;
    const auto skipped = build_display_items(timeline, {}, warnings);
    ASSERT_TRUE(skipped);
    ASSERT_EQ(skipped->size(), 2u);
    EXPECT_EQ((*skipped)[0].order, 1u);
    EXPECT_EQ((*skipped)[1].order, 2u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L001: 表示の長さが 0 なので映像に出しません"}));
}

TEST(DisplayItems, SpeakersAndStyles)
{
    Timeline t;
    t.duration_ms = 10000;
    t.scenes = {timeline_scene("S01", "subtitle", {NoteEntry{"S01-N01", "夜", 0, 100}}),
                timeline_scene("S02", "Subtitle"), timeline_scene("S03", "bubble")};
    t.lines = {timeline_line("S01-L001", "S01", "   ", "a", 0, 10),
               timeline_line("S02-L001", "S02", " \u3000花子\t", "b", 10, 20),
               timeline_line("S03-L001", "S03", "太郎", "c", 20, 30),
               timeline_line("S09-L001", "S09", "x", "d", 30, 40)};
    std::vector<std::string> warnings;
    const auto items = build_display_items(t, {}, warnings);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[0].speaker, std::nullopt);
    EXPECT_EQ((*items)[0].style, RenderStyle::subtitle);
    EXPECT_EQ((*items)[1].speaker, "花子");
    EXPECT_EQ((*items)[1].style, std::nullopt); // not an exact style name
    EXPECT_EQ((*items)[2].style, RenderStyle::bubble);
    EXPECT_EQ((*items)[3].style, std::nullopt); // no such scene
    EXPECT_EQ((*items)[4].style, RenderStyle::subtitle);

    RenderConfig bubbles;
    bubbles.style = RenderStyle::bubble;
    RenderConfig subtitles;
    subtitles.style = RenderStyle::subtitle;
    // The subtitle scene's line is a subtitle whatever the setting; its
    // stage direction is always a box.
    EXPECT_TRUE(is_subtitle_line((*items)[0], bubbles));
    EXPECT_FALSE(is_subtitle_line((*items)[4], subtitles));
    EXPECT_FALSE(is_subtitle_line((*items)[2], subtitles));
    EXPECT_TRUE(is_subtitle_line((*items)[1], subtitles));
    EXPECT_TRUE(has_subtitle_lines(*items, bubbles));
    EXPECT_FALSE(has_subtitle_lines({}, subtitles));

    const auto boxes = bubble_and_note_items(*items, bubbles);
    std::vector<std::string> ids;
    for (const auto& item : boxes) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"S02-L001", "S03-L001", "S09-L001", "S01-N01"}));
    EXPECT_EQ(bubble_and_note_items(*items, subtitles).size(), 2u);
}

TEST(DisplayItems, PlacementOffsetsMoveTheWindow)
{
    auto timeline = two_lines_and_a_note();
    timeline.lines[1].start_ms = 2000; // zero length
    std::vector<std::string> warnings;
    const Placements placements{
        {"S01-L001", hand_box(BubbleKind::bubble, 0, 0, 1, 1, std::nullopt, -500, 0)},
        {"S01-L002", hand_box(BubbleKind::bubble, 0, 0, 1, 1, std::nullopt, -100, 50)},
        {"S01-N01", hand_box(BubbleKind::note, 0, 0, 1, 1, std::nullopt, 0, 9000)},
    };
    const auto items = build_display_items(timeline, placements, warnings);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].start_ms, 0); // 300 - 500, clamped
    EXPECT_EQ((*items)[1].start_ms, 1900); // a zero-length line made visible
    EXPECT_EQ((*items)[1].end_ms, 2050);
    EXPECT_EQ((*items)[2].end_ms, 5000); // clamped to the duration
    EXPECT_TRUE(warnings.empty());

    // Offsets of 0 count as no placement: the zero-length line is left out.
    const Placements still{{"S01-L002", hand_box(BubbleKind::bubble, 0, 0, 1, 1)}};
    const auto left_out = build_display_items(timeline, still, warnings);
    ASSERT_TRUE(left_out);
    EXPECT_EQ(left_out->size(), 2u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L002: 表示の長さが 0 なので映像に出しません"}));
}

TEST(DisplayItems, AnEmptiedWindowEndsTheCallAndEarlierWarningsStay)
{
    auto timeline = two_lines_and_a_note();
    timeline.lines[0].end_ms = timeline.lines[0].start_ms;
    const Placements placements{
        {"S01-L002", hand_box(BubbleKind::bubble, 0, 0, 1, 1, std::nullopt, 900, -200)},
        {"S09-L999", hand_box(BubbleKind::bubble, 0, 0, 1, 1)},
    };
    std::vector<std::string> warnings;
    const auto items = build_display_items(timeline, placements, warnings);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(items.error().to_string(), "S01-L002: 表示の開始 1900 ms が終了 1800 ms 以降になります");
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L001: 表示の長さが 0 なので映像に出しません"}));
}

TEST(DisplayItems, UnknownPlacementsAreWarnedAboutLastInIdOrder)
{
    auto timeline = two_lines_and_a_note();
    timeline.lines[1].end_ms = timeline.lines[1].start_ms;
    const Placements placements{
        {"S09-L999", hand_box(BubbleKind::bubble, 0, 0, 1, 1)},
        {"S01-L002", hand_box(BubbleKind::bubble, 0, 0, 1, 1)}, // known, though left out
        {"S01-N09", hand_box(BubbleKind::note, 0, 0, 1, 1)},
    };
    std::vector<std::string> warnings;
    ASSERT_TRUE(build_display_items(timeline, placements, warnings));
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L002: 表示の長さが 0 なので映像に出しません",
                                                  "bubbles.json の S01-N09 は timeline.json にありません(無視します)",
                                                  "bubbles.json の S09-L999 は timeline.json にありません(無視します)"}));
}

TEST(DisplayItems, MissingGlyphWarnings)
{
    const auto& font = testing::noto();
    RenderConfig render;
    render.style = RenderStyle::bubble;
    const std::vector<DisplayItem> items{
        {"S01-L001", "ไกข ไก", "ข花子ก", 0, 10, 0, false, RenderStyle::subtitle},
        {"S01-L002", "普通の文", "ไ", 0, 10, 1, false, std::nullopt},
        {"S01-N01", "กข", std::nullopt, 0, 10, 2, true, RenderStyle::subtitle},
    };
    EXPECT_EQ(missing_glyph_warnings(font, items),
              (std::vector<std::string>{"S01-L001: フォントに無い文字があります(代わりの字形で描きます): ไกข",
                                        "S01-N01: フォントに無い文字があります(代わりの字形で描きます): กข"}));
    // Only a subtitle's label shows the speaker.
    EXPECT_EQ(speaker_missing_glyph_warnings(font, items, render),
              (std::vector<std::string>{"S01-L001: 役名にフォントに無い文字があります(代わりの字形で描きます): ขก"}));
    EXPECT_EQ(speaker_missing_glyph_warning(font, items[1]),
              "S01-L002: 役名にフォントに無い文字があります(代わりの字形で描きます): ไ");
    EXPECT_EQ(speaker_missing_glyph_warning(font, items[2]), std::nullopt);
    EXPECT_EQ(item_missing_glyph_warning(font, items[1]), std::nullopt);
}

} // namespace
} // namespace qrn
