#include "qrn-render/scene_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "font_support.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/layout.hpp"
#include "qrn-render/subtitle.hpp"
#include "render_printers.hpp"
#include "scene_fixture.hpp"

namespace qrn {
namespace {

using testing::hand_box;
using testing::line_item;
using testing::note_item;

constexpr auto bubble = BubbleKind::bubble;
constexpr auto note = BubbleKind::note;

std::string repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

BoxRequest request(std::string id, std::int64_t start, std::int64_t end, std::uint64_t order, std::uint32_t w,
                   std::uint32_t h, bool is_note = false)
{
    return {std::move(id), start, end, order, w, h, is_note};
}

const PlacementArea full_hd{1920, 1080, 40, 24, 80};

TEST(PlaceBoxes, ALoneBubbleStandsTopRightWithItsTailDown)
{
    const auto placed = place_boxes({request("S01-L001", 0, 1000, 0, 300, 400)}, {}, full_hd);
    EXPECT_TRUE(placed.warnings.empty());
    EXPECT_EQ(placed.boxes.at("S01-L001"), hand_box(bubble, 1580, 40, 300, 400, Tail{0, 280}));

    // Odd height: floor(h / 2) + tail length, while the tip stays above the last row.
    const auto odd = place_boxes({request("S01-L001", 0, 1000, 0, 300, 401)}, {}, full_hd);
    EXPECT_EQ(odd.boxes.at("S01-L001").tail, (Tail{0, 280}));
    // 40 + 2 x 440 + 80 = 1000 is still above 1080; 40 + 2 x 480 + 80 is not:
    // the tip goes to the last row.
    const auto tall = place_boxes({request("S01-L001", 0, 1000, 0, 300, 960)}, {}, full_hd);
    EXPECT_EQ(tall.boxes.at("S01-L001").tail, (Tail{0, 1079 - 40 - 480}));
    const auto low = place_boxes({request("S01-L001", 0, 1000, 0, 300, 880)}, {}, full_hd);
    EXPECT_EQ(low.boxes.at("S01-L001").tail, (Tail{0, 520}));
}

TEST(PlaceBoxes, BubblesShownTogetherKeepTheGap)
{
    const std::vector<BoxRequest> requests{request("S01-L002", 500, 1500, 1, 300, 200),
                                           request("S01-L001", 0, 1000, 0, 300, 200),
                                           request("S01-L003", 1500, 2000, 2, 300, 200)};
    const auto placed = place_boxes(requests, {}, full_hd);
    EXPECT_EQ(placed.boxes.at("S01-L001").x, 1580); // the earlier start goes first
    EXPECT_EQ(placed.boxes.at("S01-L002").x, 1244); // 1580 - 24 k ending 24 left of it
    EXPECT_EQ(placed.boxes.at("S01-L003").x, 1580); // only touches L002's window
    for (const auto& [id, box] : placed.boxes) EXPECT_EQ(box.y, 40) << id;

    // With no gap the columns are a pixel apart.
    const auto tight = place_boxes(requests, {}, {1920, 1080, 40, 0, 80});
    EXPECT_EQ(tight.boxes.at("S01-L002").x, 1280);
}

TEST(PlaceBoxes, NotesShareTheCornerAndBubblesAvoidThem)
{
    const std::vector<BoxRequest> requests{request("S01-L001", 0, 1000, 0, 300, 200),
                                           request("S01-N01", 0, 1000, 1, 200, 100, true),
                                           request("S01-N02", 0, 1000, 2, 150, 100, true)};
    const auto placed = place_boxes(requests, {}, full_hd);
    EXPECT_TRUE(placed.warnings.empty());
    EXPECT_EQ(placed.boxes.at("S01-N01"), hand_box(note, 1680, 40, 200, 100));
    EXPECT_EQ(placed.boxes.at("S01-N02"), hand_box(note, 1730, 40, 150, 100));
    // Left of the wider note by the gap: x + 300 <= 1680 - 24.
    EXPECT_EQ(placed.boxes.at("S01-L001").x, 1340);
}

TEST(PlaceBoxes, HandBoxesAreObstaclesAndAreNotPlaced)
{
    const Placements hand{{"S01-L001", hand_box(bubble, 1500, 40, 200, 200, Tail{0, 150}, -300, 900)}};
    const std::vector<BoxRequest> requests{request("S01-L001", 0, 1000, 0, 200, 200),
                                           request("S01-L002", 900, 1500, 1, 300, 200),
                                           request("S01-L003", 1000, 2000, 2, 300, 200)};
    const auto placed = place_boxes(requests, hand, full_hd);
    EXPECT_FALSE(placed.boxes.contains("S01-L001"));
    EXPECT_EQ(placed.boxes.at("S01-L002").x, 1172); // x + 300 <= 1500 - 24
    // The obstacle counts with its request's window, not the hand box's offsets.
    EXPECT_EQ(placed.boxes.at("S01-L003").x, 1580);
}

TEST(PlaceBoxes, TooLargeOrNowhereFree)
{
    const auto oversize = place_boxes({request("S01-L001", 0, 1000, 0, 1900, 1070),
                                       request("S01-N01", 0, 1000, 1, 100, 1001, true)},
                                      {}, full_hd);
    EXPECT_EQ(oversize.boxes.at("S01-L001"), hand_box(bubble, 40, 40, 1840, 1000, Tail{0, 539}));
    EXPECT_EQ(oversize.boxes.at("S01-N01"), hand_box(note, 1780, 40, 100, 1000));
    EXPECT_EQ(oversize.warnings, (std::vector<std::string>{"S01-N01 の文字が多く、画面に収まりません",
                                                           "S01-L001 の文字が多く、画面に収まりません",
                                                           "S01-L001 を重ならずに置けませんでした"}));

    // Five bubbles of 300 fill the row; the sixth falls back to the right column.
    std::vector<BoxRequest> crowd;
    for (int i = 0; i < 6; ++i) crowd.push_back(request("S01-L00" + std::to_string(i + 1), 0, 1000, i, 300, 100));
    const auto crowded = place_boxes(crowd, {}, full_hd);
    std::vector<std::int32_t> xs;
    for (const auto& [id, box] : crowded.boxes) xs.push_back(box.x);
    EXPECT_EQ(xs, (std::vector<std::int32_t>{1580, 1244, 908, 572, 236, 1580}));
    EXPECT_EQ(crowded.warnings, (std::vector<std::string>{"S01-L006 を重ならずに置けませんでした"}));

    // A screen narrower than the margins: the largest box is 1 x 1, and
    // the only column is the margin.
    const auto narrow = place_boxes({request("S01-L001", 0, 1000, 0, 5, 5)}, {}, {60, 60, 40, 24, 80});
    EXPECT_EQ(narrow.boxes.at("S01-L001"), hand_box(bubble, 40, 40, 1, 1, Tail{0, 19}));
    EXPECT_EQ(narrow.warnings, (std::vector<std::string>{"S01-L001 の文字が多く、画面に収まりません"}));
}

// Checks what every automatic placement promises.
void expect_placement_rules(const std::vector<BoxRequest>& requests, const Placements& hand, const PlacedBoxes& placed,
                            const PlacementArea& area)
{
    const std::int64_t g = area.gap;
    const auto apart = [&](const Placed& a, const Placed& b) {
        return std::int64_t{a.x} + a.w + g <= b.x || std::int64_t{b.x} + b.w + g <= a.x ||
               std::int64_t{a.y} + a.h + g <= b.y || std::int64_t{b.y} + b.h + g <= a.y;
    };
    const auto together = [](const BoxRequest& a, const BoxRequest& b) {
        return a.start_ms < b.end_ms && b.start_ms < a.end_ms;
    };
    std::vector<const BoxRequest*> bubbles = boxes_to_place(requests, hand);
    std::ranges::stable_sort(bubbles, [](auto* a, auto* b) {
        return a->start_ms != b->start_ms ? a->start_ms < b->start_ms : a->order < b->order;
    });
    for (std::size_t i = 0; i < bubbles.size(); ++i) {
        const BoxRequest& r = *bubbles[i];
        const Placed& box = placed.boxes.at(r.id);
        SCOPED_TRACE(r.id);
        EXPECT_EQ(box.y, std::int32_t(area.margin));
        const bool warned = std::ranges::count(placed.warnings, r.id + " を重ならずに置けませんでした") == 1;
        if (warned) {
            EXPECT_EQ(box.x, std::int64_t{area.width} - box.w - area.margin);
            continue;
        }
        for (const auto& other : requests) {
            if (other.id == r.id || !together(r, other)) continue;
            const bool earlier_bubble =
                std::ranges::find(bubbles.begin(), bubbles.begin() + i, &other) != bubbles.begin() + i;
            const auto hand_it = hand.find(other.id);
            if (hand_it != hand.end()) {
                EXPECT_TRUE(apart(box, hand_it->second)) << "hand box " << other.id;
            } else if (other.is_note || earlier_bubble) {
                EXPECT_TRUE(apart(box, placed.boxes.at(other.id))) << other.id;
            }
        }
    }
}

TEST(PlaceBoxes, RulesHoldOnGeneratedScenes)
{
    std::mt19937 random(15);
    for (int scene = 0; scene < 200; ++scene) {
        SCOPED_TRACE(scene);
        std::vector<BoxRequest> requests;
        Placements hand;
        const int count = 2 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            const bool is_note = random() % 5 == 0;
            const std::string id = is_note ? "S01-N" + std::to_string(i) : "S01-L" + std::to_string(i);
            const std::int64_t start = random() % 6000;
            const std::int64_t end = start + 1 + random() % 4000;
            const auto w = static_cast<std::uint32_t>(100 + random() % 500);
            const auto h = static_cast<std::uint32_t>(100 + random() % 700);
            requests.push_back(request(id, start, end, i, w, h, is_note));
            if (random() % 4 == 0) {
                hand[id] = hand_box(is_note ? note : bubble, static_cast<std::int32_t>(random() % 1600),
                                    static_cast<std::int32_t>(random() % 600), w, h);
            }
        }
        const PlacementArea area{1920, 1080, 40, static_cast<std::uint32_t>(random() % 40), 80};
        const auto placed = place_boxes(requests, hand, area);
        for (const auto& [id, box] : hand) EXPECT_FALSE(placed.boxes.contains(id));
        expect_placement_rules(requests, hand, placed, area);
    }
}

RenderConfig screen(std::uint32_t width = 1920, std::uint32_t height = 1080)
{
    RenderConfig render;
    render.width = width;
    render.height = height;
    return render;
}

TEST(SceneLayout, HandBoxesKeptGrownOrCut)
{
    const auto& font = testing::noto();
    const auto render = screen();
    const TextStyle style = item_text_style(font, render, false);
    ASSERT_EQ(measure_text_box(style, "あいう"), (BoxSize{100, 188}));
    const std::string long_text = repeat("あいうえおかきくけこ", 60);
    const BoxSize needed = measure_text_box(style, long_text);
    ASSERT_GT(needed.width, 1920u);

    const std::vector<DisplayItem> items{line_item("S01-L001", "あいう", 0, 1000, 0),
                                         line_item("S01-L002", "あいう", 0, 1000, 1),
                                         line_item("S01-L003", "あいう", 0, 1000, 2),
                                         line_item("S01-L004", long_text, 5000, 6000, 3),
                                         line_item("S01-L005", "あいう", 0, 1000, 4)};
    const Placements hand{
        {"S01-L001", hand_box(bubble, 1820, 892, 100, 188, Tail{-300, -20}, 10, 20)}, // fits at the very edge
        {"S01-L002", hand_box(bubble, 1900, 1000, 50, 50)},
        {"S01-L003", hand_box(bubble, -30, -5, 50, 50)},
        {"S01-L004", hand_box(bubble, 700, 10, 100, 100)},
        {"S09-L001", hand_box(bubble, 0, 0, 10, 10)}, // not shown: ignored
    };
    std::vector<std::string> warnings;
    const auto layout = layout_scene(items, hand, render, font, warnings);
    EXPECT_EQ(layout.boxes.at("S01-L001"), hand.at("S01-L001"));
    EXPECT_EQ(layout.boxes.at("S01-L002"), hand_box(bubble, 1820, 892, 100, 188));
    EXPECT_EQ(layout.boxes.at("S01-L003"), hand_box(bubble, 0, 0, 100, 188));
    EXPECT_EQ(layout.boxes.at("S01-L004"), hand_box(bubble, 0, 10, 1920, needed.height));
    EXPECT_FALSE(layout.boxes.contains("S09-L001"));
    EXPECT_EQ(layout.clipped, (std::set<std::string>{"S01-L004"}));
    const std::vector<std::string> expected{
        "S01-L002: 文字が枠に収まらないので 100x188 に広げます(元は 50x50)",
        "S01-L003: 文字が枠に収まらないので 100x188 に広げます(元は 50x50)",
        fmt::format("S01-L004: 文字が枠に収まらないので {}x{} に広げます(元は 100x100)", needed.width, needed.height),
        fmt::format("S01-L004: 文字が画面に収まらないので、画面の大きさ 1920x{} に切り詰めます", needed.height),
    };
    EXPECT_EQ(warnings, expected);
    // The hand boxes at the bottom leave the top-right column free.
    EXPECT_EQ(layout.boxes.at("S01-L005"), hand_box(bubble, 1780, 40, 100, 188, Tail{0, 174}));
    EXPECT_TRUE(layout.problems.empty());
}

TEST(SceneLayout, AnAutomaticBubbleTallerThanTheScreenIsCutAndClipped)
{
    const auto& font = testing::noto();
    auto render = screen();
    render.bubble_max_height_ratio = 0.99f;
    const std::vector<DisplayItem> items{line_item("S01-L001", repeat("あ", 30), 0, 1000, 0),
                                         note_item("S01-N01", "夜", 0, 1000, 1)};
    std::vector<std::string> warnings;
    const auto layout = layout_scene(items, {}, render, font, warnings);
    const Placed& box = layout.boxes.at("S01-L001");
    EXPECT_EQ(box.h, 1000u);
    EXPECT_EQ(layout.clipped, (std::set<std::string>{"S01-L001"}));
    EXPECT_EQ(std::ranges::count(warnings, "S01-L001 の文字が多く、画面に収まりません"), 1);
    EXPECT_EQ(layout.boxes.at("S01-N01").kind, note);
    EXPECT_EQ(layout.boxes.at("S01-N01").tail, std::nullopt);
}

struct Stacked {
    std::int32_t y;
    std::uint32_t h;
};

TEST(SceneLayout, SubtitlesStackUpwardsWithTheirLabels)
{
    const auto& font = testing::noto();
    const auto render = screen(1920, 600);
    const auto sub = RenderStyle::subtitle;
    // One line each: band 84, label 64, gap 24; the base line at 560.
    ASSERT_EQ(measure_subtitle_box(font, render, "こんにちは", "花子").height, 84u);
    const std::vector<DisplayItem> items{
        line_item("S01-L001", "こんにちは", 0, 4000, 0, sub, "花子"),
        line_item("S01-L002", "こんにちは", 100, 4000, 1, sub, "太郎"),
        line_item("S01-L003", "こんにちは", 200, 4000, 2, sub, "次郎"),
        line_item("S01-L004", "こんにちは", 300, 4000, 3, sub, "三郎"),
        line_item("S01-L005", "こんにちは", 4000, 5000, 4, sub, "四郎"), // touches the others only
        line_item("S01-L006", "", 0, 5000, 5, sub, "五郎"),
    };
    std::vector<std::string> warnings;
    const auto layout = layout_scene(items, {}, render, font, warnings);
    const auto band = [&](const std::string& id) { return layout.boxes.at(id); };
    EXPECT_EQ(band("S01-L001"), hand_box(bubble, 40, 476, 1840, 84));
    EXPECT_EQ(band("S01-L002"), hand_box(bubble, 40, 304, 1840, 84)); // 476 - 64 - 24 - 84
    EXPECT_EQ(band("S01-L003"), hand_box(bubble, 40, 132, 1840, 84));
    // No room above: the highest candidate that keeps the label on the screen.
    EXPECT_EQ(band("S01-L004"), hand_box(bubble, 40, 132, 1840, 84));
    EXPECT_EQ(band("S01-L005"), hand_box(bubble, 40, 476, 1840, 84));
    // An empty text: a band of no height on the base line, stacking nothing.
    EXPECT_EQ(band("S01-L006"), hand_box(bubble, 40, 560, 1840, 0));
    ASSERT_EQ(layout.problems.size(), 1u);
    EXPECT_EQ(layout.problems[0], (SubtitleProblem{SubtitleProblem::Kind::DoesNotFit, 0, "S01-L004", "こんにちは", "三郎"}));
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(layout.clipped.empty());
}

TEST(SceneLayout, SubtitleProblemsAndTheLabelWarning)
{
    const auto& font = testing::noto();
    const auto render = screen();
    const auto sub = RenderStyle::subtitle;
    const std::string four_lines = repeat("あ", 130); // 40 characters a line
    const std::vector<DisplayItem> items{
        line_item("S01-L001", four_lines, 0, 1000, 0, sub),
        line_item("S01-L002", "はい", 2000, 3000, 1, sub, repeat("名", 43)),
        line_item("S01-L003", "はい", 2000, 3000, 2, sub, repeat("名", 42)),
    };
    std::vector<std::string> warnings;
    const auto layout = layout_scene(items, {}, render, font, warnings);
    ASSERT_EQ(layout.problems.size(), 1u);
    EXPECT_EQ(layout.problems[0],
              (SubtitleProblem{SubtitleProblem::Kind::TooManyLines, 4, "S01-L001", four_lines, std::nullopt}));
    const auto measure = measure_subtitle_box(font, render, four_lines, std::nullopt);
    EXPECT_EQ(layout.boxes.at("S01-L001"),
              hand_box(bubble, 40, static_cast<std::int32_t>(1040 - measure.height), 1840, measure.height));
    // 43 x 44 + 20 = 1912 passes 1920 - 40; 42 names end at 1868.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"S01-L002: 役名が長すぎて字幕の左上のラベルが画面の右端で切れます"}));

    // Without any subtitle line there is no subtitle step.
    warnings.clear();
    const auto none = layout_scene({line_item("S01-L001", "はい", 0, 10, 0)}, {}, render, font, warnings);
    EXPECT_TRUE(none.problems.empty());
    EXPECT_EQ(none.boxes.size(), 1u);
}

TEST(SceneLayout, SubtitlesOverStageDirections)
{
    const auto& font = testing::noto();
    const auto sub = RenderStyle::subtitle;
    // The band of S01-L001 lies at y 956 … 1040 with its label above; its
    // text "はい" covers x 57 … 151 with the outline.
    const std::vector<DisplayItem> items{
        line_item("S01-L001", "はい", 1000, 2000, 0, sub, "花子"),
        note_item("S01-N01", "夜", 1500, 2500, 1),   // over the text
        note_item("S01-N02", "朝", 1500, 2500, 2),   // right of the text, inside the band
        note_item("S01-N03", "昼", 2000, 2500, 3),   // over the text, window only touching
        note_item("S01-N04", "夕", 1000, 2000, 4),   // over the label
        note_item("S01-N05", "雨", 0, 5000, 5),      // automatic, at the top
    };
    const Placements hand{
        {"S01-N01", hand_box(note, 100, 980, 200, 100)},
        {"S01-N02", hand_box(note, 1500, 980, 200, 100)},
        {"S01-N03", hand_box(note, 100, 980, 200, 100)},
        {"S01-N04", hand_box(note, 60, 893, 84, 84)},
    };
    std::vector<std::string> warnings;
    layout_scene(items, hand, screen(), font, warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L001 の字幕と S01-N01 のト書きが重なっています",
                                                  "S01-L001 の字幕と S01-N04 のト書きが重なっています"}));

    // A visible band covers its whole width.
    auto banded = screen();
    banded.subtitle_band_opacity = 0.5f;
    warnings.clear();
    layout_scene(items, hand, banded, font, warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{"S01-L001 の字幕と S01-N01 のト書きが重なっています",
                                                  "S01-L001 の字幕と S01-N02 のト書きが重なっています",
                                                  "S01-L001 の字幕と S01-N04 のト書きが重なっています"}));
}

TEST(SceneLayout, RulesHoldOnATableOfScenes)
{
    const auto& font = testing::noto();
    const auto sub = RenderStyle::subtitle;
    struct Case {
        const char* name;
        std::vector<DisplayItem> items;
        Placements hand;
    };
    const Case cases[] = {
        {"several bubbles and notes",
         {line_item("S01-L001", "おはよう、今日もいい天気ですね。", 0, 3000, 0),
          line_item("S01-L002", "「ねえ、第12話の Robot は見た？」", 1000, 4000, 1),
          line_item("S01-L003", "まだ見てない", 2000, 5000, 2), note_item("S01-N01", "雨が降っている", 0, 6000, 3),
          note_item("S01-N02", "雷", 2500, 3500, 4)},
         {}},
        {"hand boxes among automatic ones",
         {line_item("S01-L001", "あいう", 0, 3000, 0), line_item("S01-L002", "かきく", 0, 3000, 1),
          line_item("S01-L003", "さしす", 0, 3000, 2), note_item("S01-N01", "夜", 0, 3000, 3)},
         {{"S01-L002", hand_box(bubble, 1200, 300, 100, 188, Tail{-50, 200})},
          {"S01-N01", hand_box(note, 40, 40, 300, 300)}}},
        {"subtitles and bubbles",
         {line_item("S01-L001", "はい", 0, 3000, 0, sub, "花子"), line_item("S01-L002", "いいえ", 500, 3000, 1, sub),
          line_item("S01-L003", "どうも", 1000, 2000, 2), line_item("S01-L004", "ええ", 1500, 2500, 3, sub, "太郎")},
         {}},
        {"text too long for the screen",
         {line_item("S01-L001", repeat("長い台詞です。", 200), 0, 3000, 0), line_item("S01-L002", "短い", 0, 3000, 1)},
         {}},
    };
    const auto render = screen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> warnings;
        const auto layout = layout_scene(c.items, c.hand, render, font, warnings);
        // Hand boxes whose text fits never move.
        for (const auto& [id, box] : c.hand) {
            const auto& item = *std::ranges::find(c.items, id, &DisplayItem::id);
            if (text_fits_box(item_text_style(font, render, item.is_note), item.text, box.w, box.h)) {
                EXPECT_EQ(layout.boxes.at(id), box) << id;
            }
        }
        // The automatic boxes keep the placement rules.
        std::vector<BoxRequest> requests;
        Placements hand_boxes;
        for (const auto& item : c.items) {
            if (is_subtitle_line(item, render)) continue;
            const Placed& box = layout.boxes.at(item.id);
            const bool cut = layout.clipped.contains(item.id);
            const auto size = cut ? BoxSize{box.w, box.h}
                                  : measure_text_box(item_text_style(font, render, item.is_note), item.text);
            requests.push_back(request(item.id, item.start_ms, item.end_ms, item.order, size.width, size.height,
                                       item.is_note));
            if (c.hand.contains(item.id)) hand_boxes[item.id] = box;
        }
        PlacedBoxes automatic;
        for (const auto& r : requests)
            if (!hand_boxes.contains(r.id)) automatic.boxes[r.id] = layout.boxes.at(r.id);
        automatic.warnings = warnings;
        expect_placement_rules(requests, hand_boxes, automatic, {1920, 1080, 40, 24, 80});
        // Subtitles shown together never overlap, labels included.
        for (const auto& a : c.items) {
            for (const auto& b : c.items) {
                if (a.id >= b.id || !is_subtitle_line(a, render) || !is_subtitle_line(b, render)) continue;
                if (!(a.start_ms < b.end_ms && b.start_ms < a.end_ms)) continue;
                const auto top = [&](const DisplayItem& item) {
                    return layout.boxes.at(item.id).y -
                           std::int64_t{measure_subtitle_box(font, render, item.text, item.speaker).label_height};
                };
                const auto bottom = [&](const DisplayItem& item) {
                    return std::int64_t{layout.boxes.at(item.id).y} + layout.boxes.at(item.id).h;
                };
                EXPECT_TRUE(bottom(a) <= top(b) || bottom(b) <= top(a)) << a.id << " " << b.id;
            }
        }
        EXPECT_TRUE(layout.problems.empty());
    }
}

} // namespace
} // namespace qrn
