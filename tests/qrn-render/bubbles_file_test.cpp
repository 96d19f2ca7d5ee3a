#include "qrn-render/bubbles_file.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../support/temp_dir.hpp"
#include "qrn-render/bubbles_reader.hpp"

namespace qrn {
namespace {

std::string file_with(std::string_view items)
{
    return R"({"version":1,"canvas":{"w":1920,"h":1080},"items":{)" + std::string(items) + "}}";
}

std::string read_error(std::string_view text)
{
    const auto file = parse_bubbles_json(text);
    if (file) return "(read)";
    EXPECT_EQ(file.error().kind(), ErrorKind::Format);
    return file.error().to_string();
}

TEST(BubblesReader, RefusalsNameTheFaultAndWhereReadingStopped)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string item = R"("kind":"bubble","x":0,"y":0,"w":10,"h":10)";
    const Case cases[] = {
        {file_with(R"("S01-L001":{)" + item + R"(,"color":1})"),
         "unknown field `color`, expected one of `kind`, `x`, `y`, `w`, `h`, `tail`, `start_offset_ms`, "
         "`end_offset_ms` at line 1 column 112"},
        {R"({"version":1,"canvas":{"w":1920,"h":1080},"items":{},"extra":0})",
         "unknown field `extra`, expected one of `version`, `canvas`, `items` at line 1 column 60"},
        {R"({"version":1,"canvas":{"w":1920,"h":1080,"d":2},"items":{}})",
         "unknown field `d`, expected `w` or `h` at line 1 column 44"},
        {file_with(R"("S01-L001":{)" + item + R"(,"tail":{"dx":1,"dz":2}})"),
         "unknown field `dz`, expected `dx` or `dy` at line 1 column 124"},
        {file_with(R"("S01-L001":{)" + item + R"(,"x":3})"), "duplicate field `x` at line 1 column 108"},
        {file_with(R"("S01-L001":{"kind":"bubble","x":0,"y":0,"h":10})"), "missing field `w` at line 1 column 98"},
        // The first missing field in declared order.
        {file_with(R"("S01-L001":{"y":0,"w":1,"h":10})"), "missing field `kind` at line 1 column 82"},
        {R"({"version":1,"items":{}})", "missing field `canvas` at line 1 column 24"},
        {"[1,[1920],{}]", "invalid length 1, expected struct Canvas with 2 elements at line 1 column 9"},
        {R"([1,[1920,1080],{"S01-L001":["bubble",0,0,10]}])",
         "invalid length 4, expected struct Placed with 8 elements at line 1 column 44"},
        {R"([1,[1920,1080],{"S01-L001":["bubble",0,0,10,10,null,0,0,5]}])", "trailing characters at line 1 column 57"},
        {"[1,[1920,1080]]", "invalid length 2, expected struct BubblesFile with 3 elements at line 1 column 15"},
        {file_with(R"("S01-L001":{"kind":"circle","x":0,"y":0,"w":10,"h":10})"),
         "unknown variant `circle`, expected `bubble` or `note` at line 1 column 78"},
        {R"({"version":1,"canvas":{"w":1920,"h":1080},"items":[]})",
         "invalid type: sequence, expected a map at line 1 column 51"},
        {file_with(R"("S01-L001":{"kind":"bubble","x":1.5,"y":0,"w":10,"h":10})"),
         "invalid type: floating point `1.5`, expected i32 at line 1 column 86"},
        // A whole number with an exponent is still not an integer.
        {file_with(R"("S01-L001":{"kind":"bubble","x":0,"y":0,"w":1e2,"h":10})"),
         "invalid type: floating point `100.0`, expected u32 at line 1 column 98"},
        {file_with(R"("S01-L001":{"kind":"bubble","x":0,"y":0,"w":-1,"h":10})"),
         "invalid value: integer `-1`, expected u32 at line 1 column 97"},
        {file_with(R"("S01-L001":{"kind":"bubble","x":2147483648,"y":0,"w":1,"h":10})"),
         "invalid value: integer `2147483648`, expected i32 at line 1 column 93"},
        {file_with(R"("S01-L001":{)" + item + R"(,"start_offset_ms":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 142"},
        {file_with(R"("S01-L001":{)" + item + R"(,"tail":{"dx":1,"dy":2.0}})"),
         "invalid type: floating point `2.0`, expected i32 at line 1 column 128"},
        {file_with(R"("S01-L001":{)" + item + R"(,"tail":5})"),
         "invalid type: integer `5`, expected struct Tail at line 1 column 113"},
        {R"({"version":"1","canvas":{"w":1920,"h":1080},"items":{}})",
         "invalid type: string \"1\", expected u32 at line 1 column 14"},
        {"5", "invalid type: integer `5`, expected struct BubblesFile at line 1 column 1"},
        {R"({"version":1,"canvas":{"w":1920,"h":1080},"items":{}} x)", "trailing characters at line 1 column 55"},
        {R"({"version":1,"canvas":{"w":1920,"h":1080},"items":{}}{})", "trailing characters at line 1 column 54"},
        {"\xEF\xBB\xBF" R"({"version":1,"canvas":{"w":1920,"h":1080},"items":{}})",
         "expected value at line 1 column 1"},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
        // 128 levels are within the limit: the value is read, and refused as a file.
        {std::string(128, '[') + std::string(128, ']'), "invalid type: sequence, expected u32 at line 1 column 2"},
        // Lines and columns of a pretty-printed file; columns count characters.
        {"{\n  \"version\": 1,\n  \"canvas\": {\"w\": 1920, \"h\": 1080},\n  \"items\": {\n    \"S01-L001\": {\n"
         "      \"kind\": \"bubble\", \"大きさ\": 3\n    }\n  }\n}\n",
         "unknown field `大きさ`, expected one of `kind`, `x`, `y`, `w`, `h`, `tail`, `start_offset_ms`, "
         "`end_offset_ms` at line 6 column 29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.message);
    }
}

TEST(BubblesReader, ObjectAndArrayFormsWithTheirDefaults)
{
    const auto keyed = parse_bubbles_json(file_with(
        R"("S01-L002":{"kind":{"note":null},"x":5,"y":6,"w":7,"h":8,"tail":null},)"
        R"("S01-L001":{"kind":"bubble","x":-1,"y":2,"w":3,"h":4,"tail":{"dy":-2,"dx":1},"end_offset_ms":-9},)"
        R"("S01-L003":{"h":1,"w":1,"y":0,"x":0,"kind":"bubble"},)"
        R"("S01-L003":{"kind":"bubble","x":9,"y":9,"w":9,"h":9})"));
    ASSERT_TRUE(keyed) << keyed.error().to_string();
    EXPECT_EQ(keyed->version, 1u);
    EXPECT_EQ(keyed->canvas, (BubblesFile::Canvas{1920, 1080}));
    const Placements expected{
        {"S01-L001", {BubbleKind::bubble, -1, 2, 3, 4, Tail{1, -2}, 0, -9}},
        {"S01-L002", {BubbleKind::note, 5, 6, 7, 8, std::nullopt, 0, 0}},
        // The later of a repeated ID stands.
        {"S01-L003", {BubbleKind::bubble, 9, 9, 9, 9, std::nullopt, 0, 0}},
    };
    EXPECT_EQ(keyed->items, expected);

    const auto positional = parse_bubbles_json(R"([1,[1920,1080],{"S01-L001":["bubble",-1,2,3,4,[1,-2],0,-9],)"
                                               R"("S01-L002":["note",5,6,7,8],"S01-L003":["bubble",9,9,9,9,null]}])");
    ASSERT_TRUE(positional) << positional.error().to_string();
    EXPECT_EQ(positional->items, expected);
}

TEST(BubblesFile, WrittenInTheEditorsLayout)
{
    BubblesFile file{1, {1920, 1080}, {}};
    file.items["S01-L001"] = {BubbleKind::bubble, 1200, 80, 300, 420, Tail{-40, 250}, 0, 500};
    const std::string expected = R"({
  "version": 1,
  "canvas": {
    "w": 1920,
    "h": 1080
  },
  "items": {
    "S01-L001": {
      "kind": "bubble",
      "x": 1200,
      "y": 80,
      "w": 300,
      "h": 420,
      "tail": {
        "dx": -40,
        "dy": 250
      },
      "start_offset_ms": 0,
      "end_offset_ms": 500
    }
  }
}
)";
    EXPECT_EQ(bubbles_json_text(file), expected);

    file.items["S01-N01"] = {BubbleKind::note, -3, 0, 1, 2, std::nullopt, -7, 0};
    const auto again = parse_bubbles_json(bubbles_json_text(file));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, file);
    EXPECT_NE(bubbles_json_text(file).find("\"tail\": null,"), std::string::npos);

    const BubblesFile empty{1, {1280, 720}, {}};
    EXPECT_EQ(bubbles_json_text(empty),
              "{\n  \"version\": 1,\n  \"canvas\": {\n    \"w\": 1280,\n    \"h\": 720\n  },\n  \"items\": {}\n}\n");
}

Placed box(BubbleKind kind, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
           std::optional<Tail> tail = std::nullopt, std::int64_t start = 0, std::int64_t end = 0)
{
    return {kind, x, y, w, h, tail, start, end};
}

TEST(BubblesFile, ValidationGivesEveryMessageInOrder)
{
    const auto bubble = BubbleKind::bubble;
    const auto note = BubbleKind::note;
    struct Case {
        const char* name;
        Placements items;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"short ids are well formed", {{"S1-L1", box(bubble, 0, 0, 10, 10)}, {"S1-N1", box(note, 0, 0, 10, 10)}}, {}},
        {"letter against kind", {{"S01-N01", box(bubble, 0, 0, 10, 10)}}, {"S01-N01: ID の種別と kind が一致しません"}},
        {"bad forms, no kind message",
         {{"S01-C01", box(bubble, 0, 0, 1, 1)},
          {"S01-L01x", box(note, 0, 0, 1, 1)},
          {"", box(bubble, 0, 0, 1, 1)},
          {"S-L1", box(bubble, 0, 0, 1, 1)},
          {"S01-L", box(bubble, 0, 0, 1, 1)}},
         {": ID の形式が正しくありません", "S-L1: ID の形式が正しくありません", "S01-C01: ID の形式が正しくありません",
          "S01-L: ID の形式が正しくありません", "S01-L01x: ID の形式が正しくありません"}},
        {"note with a tail inside", {{"S01-N01", box(note, 0, 0, 10, 10, Tail{1, 1})}},
         {"S01-N01: note に tail は指定できません"}},
        {"note with a tail outside", {{"S01-N01", box(note, 0, 0, 10, 10, Tail{-6, 0})}},
         {"S01-N01: note に tail は指定できません", "S01-N01: 尻尾の先端が画面の外にはみ出しています"}},
        {"zero size", {{"S01-L001", box(bubble, 0, 0, 0, 5)}}, {"S01-L001: w と h は 1 以上でなければなりません"}},
        {"box on the edges", {{"S01-L001", box(bubble, 0, 0, 1920, 1080)}}, {}},
        {"box one past the edge", {{"S01-L001", box(bubble, 1, 0, 1920, 1080)}},
         {"S01-L001: 枠が画面の外にはみ出しています"}},
        {"box above the top", {{"S01-L001", box(bubble, 0, -1, 10, 10)}}, {"S01-L001: 枠が画面の外にはみ出しています"}},
        {"box past the bottom in 64 bits",
         {{"S01-L001", box(bubble, 0, std::numeric_limits<std::int32_t>::max(), 10,
                           std::numeric_limits<std::uint32_t>::max())}},
         {"S01-L001: 枠が画面の外にはみ出しています"}},
        // The centre is (x + floor(w / 2), y + floor(h / 2)): 1915 + 2 + 3 = 1920.
        {"tip on the right edge", {{"S01-L001", box(bubble, 1915, 0, 5, 5, Tail{3, 1078})}}, {}},
        {"tip one past it", {{"S01-L001", box(bubble, 1915, 0, 5, 5, Tail{4, 0})}},
         {"S01-L001: 尻尾の先端が画面の外にはみ出しています"}},
        {"offsets at the limit", {{"S01-L001", box(bubble, 0, 0, 1, 1, std::nullopt, -60000, 60000)}}, {}},
        {"one offset past it", {{"S01-L001", box(bubble, 0, 0, 1, 1, std::nullopt, 0, 60001)}},
         {"S01-L001: offset の絶対値が 60000 ms を超えています"}},
        {"both past it, one message", {{"S01-L001", box(bubble, 0, 0, 1, 1, std::nullopt, -60001, 60001)}},
         {"S01-L001: offset の絶対値が 60000 ms を超えています"}},
        {"everything wrong with one item",
         {{"S01-L001", box(note, -5, 0, 0, 1, Tail{-100, 0}, std::numeric_limits<std::int64_t>::min(), 0)}},
         {"S01-L001: ID の種別と kind が一致しません", "S01-L001: note に tail は指定できません",
          "S01-L001: w と h は 1 以上でなければなりません", "S01-L001: 枠が画面の外にはみ出しています",
          "S01-L001: 尻尾の先端が画面の外にはみ出しています", "S01-L001: offset の絶対値が 60000 ms を超えています"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((BubblesFile{1, {1920, 1080}, c.items}.validate()), c.messages);
    }
}

TEST(BubblesFile, FileLevelMessagesComeFirstAndItemsAreStillChecked)
{
    BubblesFile file{2, {1921, 1080}, {}};
    for (int i = 1; i <= 10001; ++i) file.items["S1-L" + std::to_string(i)] = box(BubbleKind::bubble, 0, 0, 1, 1);
    file.items["S9-N1"] = box(BubbleKind::bubble, 1920, 0, 1, 1);
    const std::vector<std::string> expected{
        "version は 1 でなければなりません: 2",
        "canvas が範囲外です(w は 16〜7680、h は 16〜4320 の偶数): 1921x1080",
        "items が上限 10000 件を超えています: 10002 件",
        "S9-N1: ID の種別と kind が一致しません",
    };
    EXPECT_EQ(file.validate(), expected);

    for (const auto& [w, h] : {std::pair{14u, 1080u}, {7682u, 1080u}, {1920u, 4322u}, {1920u, 15u}, {0u, 0u}})
        EXPECT_EQ((BubblesFile{1, {w, h}, {}}.validate().size()), 1u) << w << "x" << h;
    for (const auto& [w, h] : {std::pair{16u, 16u}, {7680u, 4320u}})
        EXPECT_TRUE((BubblesFile{1, {w, h}, {}}.validate().empty())) << w << "x" << h;
}

TEST(BubblesFile, LoadingGivesTheReadingErrorOrEveryValidationMessage)
{
    const auto syntax = load_bubbles_file("{");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error(), (std::vector<std::string>{"EOF while parsing an object at line 1 column 2"}));
    const auto unreadable = load_bubbles_file(R"({"version":1})");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), (std::vector<std::string>{"missing field `canvas` at line 1 column 13"}));

    const auto invalid = load_bubbles_file(R"({"version":3,"canvas":{"w":1920,"h":1080},"items":{)"
                                           R"("S01-L001":{"kind":"note","x":0,"y":0,"w":0,"h":1}}})");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(),
              (std::vector<std::string>{"version は 1 でなければなりません: 3", "S01-L001: ID の種別と kind が一致しません",
                                        "S01-L001: w と h は 1 以上でなければなりません"}));

    const auto empty = load_bubbles_file(file_with(""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    const auto scaled = scale_to_screen(*empty, 1280, 720);
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled->items.empty());
    EXPECT_EQ(scaled->canvas, (BubblesFile::Canvas{1280, 720}));
}

TEST(BubblesFile, DisplayWindow)
{
    const auto offsets = [](std::int64_t start, std::int64_t end) {
        return box(BubbleKind::bubble, 0, 0, 1, 1, std::nullopt, start, end);
    };
    const auto early = offsets(-500, 0);
    EXPECT_EQ(display_window(300, 1000, &early, 5000), (ShownWindow{0, 1000}));
    const auto late = offsets(0, 2000);
    EXPECT_EQ(display_window(4000, 4500, &late, 5000), (ShownWindow{4000, 5000}));
    const auto crossed = offsets(200, 0);
    EXPECT_EQ(display_window(100, 200, &crossed, 5000).error(), "表示の開始 300 ms が終了 200 ms 以降になります");
    EXPECT_EQ(display_window(100, 200, nullptr, 5000), (ShownWindow{100, 200}));
    EXPECT_EQ(display_window(200, 200, nullptr, 5000).error(), "表示の開始 200 ms が終了 200 ms 以降になります");
    // The sums stop at the limits of 64 bits instead of wrapping.
    const auto far = offsets(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(display_window(10, std::numeric_limits<std::int64_t>::max(), &far, 5000).error(),
              "表示の開始 5000 ms が終了 5000 ms 以降になります");
    const auto back = offsets(std::numeric_limits<std::int64_t>::min(), 0);
    EXPECT_EQ(display_window(-10, 100, &back, 5000), (ShownWindow{0, 100}));
}

TEST(BubblesFile, ScaleToScreen)
{
    BubblesFile file{1, {1920, 1080}, {}};
    file.items["S01-L001"] = box(BubbleKind::bubble, 3, 1, 1, 1079, Tail{-1, 2}, -5, 7);
    file.items["S01-L002"] = box(BubbleKind::bubble, 1, 1079, 1919, 1, Tail{3, -3});
    file.items["S01-N01"] = box(BubbleKind::note, 1919, 0, 1, 1);
    const auto half = scale_to_screen(file, 1280, 720);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->version, 1u);
    EXPECT_EQ(half->canvas, (BubblesFile::Canvas{1280, 720}));
    // x 3 -> 2, x 1 -> 1 (2/3 taken to the nearest, halves away from zero);
    // a width of 1 stays 1; dx -1 -> -1; offsets and kind unchanged.
    EXPECT_EQ(half->items.at("S01-L001"), box(BubbleKind::bubble, 2, 1, 1, 719, Tail{-1, 1}, -5, 7));
    EXPECT_EQ(half->items.at("S01-L002"), box(BubbleKind::bubble, 1, 719, 1279, 1, Tail{2, -2}));
    EXPECT_EQ(half->items.at("S01-N01"), box(BubbleKind::note, 1279, 0, 1, 1));

    // A one-pixel box at the right edge that rounds to nothing stays on the screen.
    const auto tiny = scale_to_screen(file, 32, 18);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->items.at("S01-N01"), box(BubbleKind::note, 31, 0, 1, 1));

    const auto same = scale_to_screen(file, 1920, 1080);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->items, file.items);

    EXPECT_EQ(scale_to_screen(file, 1080, 1920).error().to_string(),
              "bubbles.json の canvas 1920x1080 と画面 1080x1920 の縦横比が違います");
    EXPECT_EQ(scale_to_screen(file, 1281, 720).error().to_string(),
              "画面 1281x720 が範囲外です(w は 16〜7680、h は 16〜4320 の偶数)");
    EXPECT_EQ(scale_to_screen(file, 7682, 4322).error().to_string(),
              "画面 7682x4322 が範囲外です(w は 16〜7680、h は 16〜4320 の偶数)");
}

TEST(BubblesFile, StripItemOffsetsKeepsTheRest)
{
    const Placements placements{{"S01-L001", box(BubbleKind::bubble, 1, 2, 3, 4, Tail{5, 6}, -7, 8)}};
    EXPECT_EQ(strip_item_offsets(placements),
              (Placements{{"S01-L001", box(BubbleKind::bubble, 1, 2, 3, 4, Tail{5, 6}, 0, 0)}}));
}

TEST(BubblesFile, ReadsRegularFilesOnly)
{
    testing::TempDir dir;
    testing::write_file(dir / "bubbles.json", file_with(""));
    const auto text = read_bubbles_text(dir / "bubbles.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, file_with(""));
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_FALSE(read_bubbles_text(dir / "folder.json"));
    const auto missing = read_bubbles_text(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

} // namespace
} // namespace qrn
