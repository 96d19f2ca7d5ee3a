// Draws a few sample texts to PNG files, to look at the typesetting:
//   text_samples <output folder> [font file] [face index]
// writes subtitle.png (two lines with a speaker label), bubble.png (vertical
// text with brackets, punctuation, small kana, an upright two-digit number
// and a sideways word), kinsoku.png (breaks that the rules move) and
// overlay.png (one overlay frame of a scene: an automatic and a hand-placed
// bubble with their tails, a stage direction, two stacked subtitles, laid
// over a plain background).

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/user_file.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/draw.hpp"
#include "qrn-render/item_image.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/layout.hpp"
#include "qrn-render/overlay.hpp"
#include "qrn-render/png.hpp"
#include "qrn-render/scene_layout.hpp"
#include "qrn-render/subtitle.hpp"

namespace {

using namespace qrn;

bool save(const std::filesystem::path& path, const RgbaImage& image)
{
    const auto png = encode_png(image);
    if (!png) {
        std::fprintf(stderr, "%s\n", png.error().to_string().c_str());
        return false;
    }
    if (!platform::write_atomic(path, *png)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// A white box with a black edge and the text in columns centred in it, the
// first column rightmost.
bool draw_vertical_box(Canvas& canvas, const OutlineFace& face, const TextStyle& style, std::string_view text,
                       float box_x, float box_y, std::uint32_t width, std::uint32_t height)
{
    draw_box_rects(canvas, box_x, box_y, static_cast<float>(width), static_cast<float>(height), {255, 255, 255}, 1,
                   {0, 0, 0}, 3);
    const auto p = static_cast<float>(style.padding);
    const float inner_height = static_cast<float>(height) - 2 * p;
    const auto layout = layout_columns(style, text, inner_height);
    const float right = box_x + p + ((static_cast<float>(width) - 2 * p) + layout.width) / 2;
    const float top = box_y + p + (inner_height - layout.height) / 2;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const float left = right - style.font_size - static_cast<float>(i) * style.font_size * (1 + style.line_spacing);
        fill_column_glyphs(canvas, face, layout, i, left, top, style.font_size, {0, 0, 0});
    }
    return text_fits_box(style, text, width, height);
}

// The image over a grey-blue ground, `border` pixels wider on each side.
RgbaImage on_grey(const RgbaImage& image, std::uint32_t border = 20)
{
    auto canvas = Canvas::create(image.width + 2 * border, image.height + 2 * border);
    if (!canvas) return image;
    draw_box_rects(*canvas, 0, 0, static_cast<float>(canvas->width()), static_cast<float>(canvas->height()),
                   {0x60, 0x70, 0x80}, 1, {0, 0, 0}, 0);
    const auto ground = canvas->take_rgba();
    const auto at = static_cast<std::int32_t>(border);
    const PositionedImage parts[] = {{0, 0, &ground}, {at, at, &image}};
    return compose_overlay(ground.width, ground.height, parts);
}

// One frame of a scene at 1920 x 1080: a stage direction and a bubble
// placed automatically, a bubble placed by hand with its tail pointing down
// to the left, and two subtitles shown together, stacked.
bool overlay_sample(const FontFace& font, const std::filesystem::path& path)
{
    RenderConfig render;
    render.subtitle_band_opacity = 0.45f;
    const auto sub = RenderStyle::subtitle;
    const std::vector<DisplayItem> items{
        {"S01-L001", "「ねえ、第12話の Robot は見た？」", "花子", 0, 5000, 0, false, std::nullopt},
        {"S01-L002", "まだ見てない。今夜いっしょに見ようか", "太郎", 0, 5000, 1, false, std::nullopt},
        {"S01-L003", "それじゃあ、八時に駅前で待ち合わせね。", "花子", 0, 5000, 2, false, sub},
        {"S01-L004", "わかった。遅れないようにするよ", "太郎", 1000, 5000, 3, false, sub},
        {"S01-N01", "窓の外では雨が降り続いている", std::nullopt, 0, 8000, 4, true, std::nullopt},
    };
    const auto size = measure_text_box(item_text_style(font, render, false), items[1].text);
    const Placements hand{{"S01-L002", {BubbleKind::bubble, 260, 40, size.width, size.height,
                                         Tail{-120, static_cast<std::int32_t>(size.height / 2 + 40)}, 0, 0}}};
    std::vector<std::string> warnings;
    const auto layout = layout_scene(items, hand, render, font, warnings);
    for (const auto& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    for (const auto& problem : layout.problems) std::printf("subtitle problem: %s\n", problem.id.c_str());

    std::vector<ItemImage> images;
    for (const auto& item : items) {
        auto image = render_item_image(item, layout.boxes.at(item.id), layout.clipped.contains(item.id), render, font);
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", item.id.c_str(), image.error().to_string().c_str());
            return false;
        }
        images.push_back(std::move(*image));
    }
    std::vector<PlacedImage> shown;
    for (std::size_t i = 0; i < items.size(); ++i) shown.push_back({&layout.boxes.at(items[i].id), &images[i]});
    return save(path, on_grey(overlay_frame_image(render, shown), 0));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: text_samples <output folder> [font file] [face index]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path font_path =
        argc > 2 ? argv[2] : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const auto index = argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 0u;
    const auto font = load_font_file(font_path, index);
    if (!font) {
        std::fprintf(stderr, "%s\n", font.error().to_string().c_str());
        return 2;
    }
    const std::string feature(vertical_feature_name(font->vertical_feature));
    std::printf("font: %s (%s)\n", font_path.c_str(), feature.c_str());
    auto face = OutlineFace::open(*font);
    if (!face) return 2;

    RenderConfig render;
    render.width = 1280; // a band of 1200 between the margins
    render.subtitle_band_opacity = 0.45f;
    const std::string line = "今日は朝から雨が降っていたので、駅まで歩くのをやめてバスに乗ることにしました。"
                             "ところが、バスは二十分も遅れてきたのです。";
    const auto measure = measure_subtitle_box(*font, render, line, "語り手");
    const auto subtitle = draw_subtitle_image(*font, render, line, "語り手", 1200, measure.height);
    if (!subtitle) {
        std::fprintf(stderr, "%s\n", subtitle.error().to_string().c_str());
        return 2;
    }
    bool ok = save(out / "subtitle.png", on_grey(subtitle->image));

    const TextStyle bubble{*font, 44, 0.4f, 28, 594};
    const std::string speech = "「ねえ、第12話の Robot は見た？」「ちょっと待ってー。まだシャッフルで聴いてるの」";
    const auto size = measure_text_box(bubble, speech);
    auto canvas = Canvas::create(size.width + 40, size.height + 40);
    if (!canvas) return 2;
    ok = draw_vertical_box(*canvas, *face, bubble, speech, 20, 20, size.width, size.height) && ok;
    ok = save(out / "bubble.png", on_grey(canvas->take_rgba())) && ok;

    // Five characters a column: each break meets a character that the rules move.
    const TextStyle narrow{*font, 44, 0.4f, 20, 220};
    const std::string rules = "あいうえお。かきくけ「こさしすせ」、たちつてとっなにぬねの";
    const auto rules_size = measure_text_box(narrow, rules);
    canvas = Canvas::create(rules_size.width + 40, rules_size.height + 40);
    if (!canvas) return 2;
    ok = draw_vertical_box(*canvas, *face, narrow, rules, 20, 20, rules_size.width, rules_size.height) && ok;
    ok = save(out / "kinsoku.png", on_grey(canvas->take_rgba())) && ok;
    ok = overlay_sample(*font, out / "overlay.png") && ok;
    return ok ? 0 : 1;
}
