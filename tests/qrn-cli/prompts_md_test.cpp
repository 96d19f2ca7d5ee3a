#include "qrn-cli/prompts_md.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qrn {
namespace {

const PromptsConfig BARE{"", ""};

CutEntry cut(std::string id, std::int64_t start, std::int64_t end, std::optional<Visual> visual = std::nullopt)
{
    return {std::move(id), start, end, std::move(visual)};
}

LineEntry line(std::string cast, std::int64_t start, std::int64_t end)
{
    LineEntry l;
    l.cast = std::move(cast);
    l.start_ms = start;
    l.end_ms = end;
    return l;
}

SceneEntry scene(std::string id, std::optional<std::string> name, std::vector<CutEntry> cuts)
{
    SceneEntry s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.cuts = std::move(cuts);
    return s;
}

TEST(PromptsLength, SecondsToOneDecimalHalfATenthUp)
{
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "0.0"},       {49, "0.0"},       {50, "0.1"},      {1250, "1.3"},    {1949, "1.9"},
        {1950, "2.0"},    {9999, "10.0"},    {61234, "61.2"},  {86'400'000, "86400.0"},
        // A hand-edited length near the end of the type saturates instead of wrapping.
        {std::numeric_limits<std::int64_t>::max() - 49, "9223372036854775.8"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775.8"},
    };
    for (const auto& c : cases) EXPECT_EQ(length_text(c.ms), c.text) << c.ms;

    EXPECT_EQ(cut_length_ms(cut("S01-C01", 100, 40)), 0);
    EXPECT_EQ(cut_length_ms(cut("S01-C01", std::numeric_limits<std::int64_t>::min(), 1)),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(has_positive_length(cut("S01-C01", 5, 5)));
    EXPECT_TRUE(has_positive_length(cut("S01-C01", 5, 6)));
}

TEST(ScenePromptMd, CutsOfEveryKind)
{
    Timeline t;
    t.cast = {{"花子", "", "赤い傘\n   \n  制服  "}, {"太郎", "", std::nullopt}};
    t.lines = {line("花子", 0, 1000), line("太郎", 1000, 2050)};
    const SceneEntry s = scene("S01", "  出会い  ",
                               {cut("S01-C01", 0, 1000, Visual{"駅前の朝\n人通り", VisualKind::image, false}),
                                cut("S01-C02", 1000, 1000, std::nullopt),
                                cut("S01-C03", 1000, 2050, Visual{"走る", VisualKind::video, true}),
                                cut("S01-C04", 2050, 2100, Visual{"", std::nullopt, true}),
                                cut("S01-C05", 2100, 2149, std::nullopt)});
    const PromptsConfig config{" 水彩画風 ", "縦横比 16:9。\n"};
    EXPECT_EQ(scene_prompt_md(t, s, config), "# S01 出会い\n"
                                             "\n## S01-C01\n\n"
                                             "- 素材: `tracks/S01.png`\n"
                                             "- 種類: 画像\n"
                                             "\n```text\n"
                                             "水彩画風\n出会い\n駅前の朝\n人通り\n登場人物:\n- 花子: 赤い傘 制服\n縦横比 16:9。\n"
                                             "```\n"
                                             "\n## S01-C03\n\n"
                                             "- 素材: `tracks/S01_C03.mp4`\n"
                                             "- 種類: 動画(ループする)\n"
                                             "- 長さ: 1.1 秒\n"
                                             "\n```text\n"
                                             "水彩画風\n出会い\n走る\n登場人物:\n- 太郎\n縦横比 16:9。\n"
                                             "```\n"
                                             "\n## S01-C04\n\n"
                                             "- 素材: `tracks/S01_C04.png` か `tracks/S01_C04.mp4`\n"
                                             "- 種類: 未指定(画像か動画。動画ならループする)\n"
                                             "- 長さ: 0.1 秒\n"
                                             "\n```text\n"
                                             "水彩画風\n出会い\n\n縦横比 16:9。\n"
                                             "```\n"
                                             "\n## S01-C05\n\n"
                                             "- 素材: `tracks/S01_C05.png` か `tracks/S01_C05.mp4`\n"
                                             "- 種類: 未指定(画像か動画)\n"
                                             "- 長さ: 0.0 秒\n"
                                             "- #visual: なし(台本に #visual を書いてください)\n"
                                             "\n```text\n"
                                             "水彩画風\n出会い\n縦横比 16:9。\n"
                                             "```\n");
}

TEST(ScenePromptMd, EmptyPartsAreLeftOutAndTheFenceOutgrowsTheBody)
{
    Timeline t;
    // No name, no speakers, no style or suffix, no #visual: an empty block.
    EXPECT_EQ(scene_prompt_md(t, scene("S02", "   ", {cut("S02-C01", 0, 10)}), BARE),
              "# S02\n"
              "\n## S02-C01\n\n"
              "- 素材: `tracks/S02.png` か `tracks/S02.mp4`\n"
              "- 種類: 未指定(画像か動画)\n"
              "- 長さ: 0.0 秒\n"
              "- #visual: なし(台本に #visual を書いてください)\n"
              "\n```text\n"
              "```\n");

    const struct {
        const char* visual;
        const char* fence;
    } fences[] = {{"a`b``c", "```"}, {"```コード```", "````"}, {"x````y", "`````"}, {"``````", "```````"}};
    for (const auto& f : fences) {
        const Visual visual{f.visual, VisualKind::image, false};
        const auto text = scene_prompt_md(t, scene("S03", std::nullopt, {cut("S03-C01", 0, 10, visual)}), BARE);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->ends_with(std::string("\n") + f.fence + "text\n" + f.visual + "\n" + f.fence + "\n"))
            << *text;
    }
}

TEST(ScenePromptMd, NoFileForASceneWithoutLength)
{
    Timeline t;
    EXPECT_FALSE(scene_prompt_md(t, scene("S07", "夜", {cut("S07-C01", 500, 500), cut("S07-C02", 500, 500)}), BARE));
    EXPECT_FALSE(scene_prompt_md(t, scene("S08", "夜", {}), BARE));
}

TEST(PromptsIndexMd, EveryCutWithItsMaterialAndTheNotes)
{
    Timeline t;
    t.scenes = {scene("S01", std::nullopt,
                      {cut("S01-C01", 0, 1250, Visual{"a", VisualKind::image, false}), cut("S01-C02", 1250, 3000)}),
                scene("S07", std::nullopt, {cut("S07-C01", 3000, 3000)})};
    MaterialResolution materials;
    materials.materials.emplace("S01-C01", MaterialFile{"S01-C01", std::filesystem::path("tracks") / "s01.PNG",
                                                        MaterialKind::png});
    EXPECT_EQ(prompts_index_md(t, materials),
              "# 素材の一覧\n\n"
              "| カット | ファイル | 種類 | 長さ | 素材 |\n"
              "|---|---|---|---|---|\n"
              "| S01-C01 | `tracks/S01.png` | 画像 | 1.3 秒 | あり(`s01.PNG`) |\n"
              "| S01-C02 | `tracks/S01_C02.png` か `tracks/S01_C02.mp4` | 未指定(画像か動画) | 1.8 秒 | なし |\n"
              "| S07-C01 | `tracks/S07.png` か `tracks/S07.mp4` | 未指定(画像か動画) | 0.0 秒 | 不要(長さ 0) |\n");

    materials.problems = {"S01-C02: 素材が複数あります(S01_C02.png、s01_c02.mp4)", "tracks/ を読めません: x: y"};
    EXPECT_TRUE(prompts_index_md(t, materials)
                    .ends_with("| 不要(長さ 0) |\n"
                               "\n## tracks/ の確認事項\n\n"
                               "- S01-C02: 素材が複数あります(S01_C02.png、s01_c02.mp4)\n"
                               "- tracks/ を読めません: x: y\n"));
}

} // namespace
} // namespace qrn
