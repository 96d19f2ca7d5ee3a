#include "qrn-video/render_preparation.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "preparation_support.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-video/tool_runner.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;
using qrn::testing::write_file;

TEST_F(Preparation, CutsWithoutMaterialStopARenderButNotTheEditor)
{
    const auto refused = prepare(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "素材が足りません(tracks/ に置くか、config.toml の render.default_image を指定してください): S01-C03、S02-C01");

    log.lines.clear();
    const auto plan = prepare(true);
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(log.lines.front(), "[INFO] フォント: " + config.render.font_path + "(縦書きの機能: vrt2)");
    const std::vector<std::string> expected{"S01-C01: コマ数が 0 なので映像に出しません", "S01-C02: 長さが 0 のカットです",
                                            "S01-C03: 素材なし", "S02-C01: 素材なし"};
    EXPECT_EQ(warnings(), expected);
    EXPECT_EQ(plan->warnings, expected);
    ASSERT_EQ(plan->cuts.size(), 2u);
    EXPECT_EQ(plan->cuts[0].cut, "S01-C03");
    EXPECT_EQ(plan->missing_materials, (std::vector<std::string>{"S01-C03", "S02-C01"}));
    EXPECT_TRUE(plan->materials.empty());
    EXPECT_TRUE(plan->manual.empty());
    EXPECT_EQ(plan->items.size(), 1u);
    EXPECT_TRUE(plan->layout.boxes.contains("S01-L001"));
}

TEST_F(Preparation, DefaultImageStandsInForEveryCutWithoutMaterial)
{
    const auto made = qrn::run_tool(qrn::testing::REAL_FFMPEG,
                                    {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=32x18", "-frames:v",
                                     "1", "fallback.PNG"},
                                    folder);
    ASSERT_TRUE(made) << made.error().to_string();
    config.render.default_image = "fallback.PNG";
    const auto plan = prepare(false);
    ASSERT_TRUE(plan) << plan.error().to_string();
    ASSERT_EQ(plan->materials.size(), 2u);
    for (const auto& [cut, material] : plan->materials) {
        EXPECT_EQ(material.kind, MaterialKind::png) << cut;
        EXPECT_EQ(material.path, path_to_utf8(folder / "fallback.PNG"));
    }
    EXPECT_EQ(plan->missing_materials, (std::vector<std::string>{"S01-C03", "S02-C01"}));
    EXPECT_EQ(warnings().back(), "S02-C01: 素材がありません。default_image を代わりに使います");
}

TEST_F(Preparation, BadFontAndBadDefaultImageStopIt)
{
    config.render.default_image = "fallback";
    const auto no_extension = prepare(true);
    ASSERT_FALSE(no_extension);
    EXPECT_EQ(no_extension.error().to_string(), "default_image の拡張子は png・jpg・jpeg のどれかにしてください: fallback");

    config.render.font_path = "missing.ttf";
    const auto no_font = prepare(true);
    ASSERT_FALSE(no_font);
    EXPECT_TRUE(no_font.error().to_string().starts_with(path_to_utf8(folder / "missing.ttf") +
                                                        ": フォントファイルを読めません: "))
        << no_font.error().to_string();
}

TEST(DefaultImage, KindByExtensionInAnyCase)
{
    RenderConfig render;
    const fs::path folder = "/s";
    EXPECT_EQ(default_image_of(render, folder).value(), std::nullopt);
    const std::vector<std::pair<std::string, MaterialKind>> accepted{
        {"a.PNG", MaterialKind::png}, {"b.jpg", MaterialKind::jpeg}, {"c.JpEg", MaterialKind::jpeg}};
    for (const auto& [setting, kind] : accepted) {
        render.default_image = setting;
        const auto image = default_image_of(render, folder);
        ASSERT_TRUE(image && *image) << setting;
        EXPECT_EQ((*image)->kind, kind) << setting;
        EXPECT_EQ((*image)->path, folder / setting);
    }
    render.default_image = "/abs/d.png";
    EXPECT_EQ(default_image_of(render, folder).value()->path, fs::path("/abs/d.png"));
    for (const char* refused : {"d", "d.gif", "png", "d.png.txt"}) {
        render.default_image = refused;
        const auto image = default_image_of(render, folder);
        ASSERT_FALSE(image) << refused;
        EXPECT_EQ(image.error().to_string(),
                  std::string("default_image の拡張子は png・jpg・jpeg のどれかにしてください: ") + refused);
    }
}

class ManualPlacements : public ::testing::Test {
protected:
    qrn::testing::TempDir dir;
    Result<Placements> read() { return read_manual_placements(dir.path(), 320, 180); }
};

TEST_F(ManualPlacements, OnlyAMissingFileMeansNone)
{
    EXPECT_EQ(read().value(), Placements{});

    fs::create_directory(dir / "bubbles.json");
    ASSERT_FALSE(read());
    EXPECT_TRUE(read().error().to_string().starts_with("bubbles.json を読めません: ")) << read().error().to_string();
    fs::remove(dir / "bubbles.json");

    // A link to itself: the placements must not vanish without a word.
    QRN_MAKE_LINK_OR_SKIP("bubbles.json", dir / "bubbles.json", false);
    ASSERT_FALSE(read());
    EXPECT_TRUE(read().error().to_string().starts_with("bubbles.json を読めません: ")) << read().error().to_string();
}

TEST_F(ManualPlacements, ReadCheckedAndScaled)
{
    write_file(dir / "bubbles.json", R"({"version": 1, "canvas": {"w": 160, "h": 90},
        "items": {"S01-L001": {"kind": "bubble", "x": 10, "y": 8, "w": 40, "h": 30}}})");
    const auto placed = read();
    ASSERT_TRUE(placed) << placed.error().to_string();
    const Placed& box = placed->at("S01-L001");
    EXPECT_EQ(std::tuple(box.x, box.y, box.w, box.h), std::tuple(20, 16, 80u, 60u));

    write_file(dir / "bubbles.json", R"({"version": 2, "canvas": {"w": 15, "h": 90}, "items": {}})");
    EXPECT_EQ(read().error().to_string(),
              "bubbles.json が正しくありません: version は 1 でなければなりません: 2 / "
              "canvas が範囲外です(w は 16〜7680、h は 16〜4320 の偶数): 15x90");

    write_file(dir / "bubbles.json", R"({"version": 1, "canvas": {"w": 160, "h": 160}, "items": {}})");
    EXPECT_EQ(read().error().to_string(),
              "bubbles.json を画面に合わせられません: bubbles.json の canvas 160x160 と画面 320x180 の縦横比が違います");
}

} // namespace
} // namespace qrn
