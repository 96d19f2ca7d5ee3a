// Text on the picture at 1920 x 1080 with the default render settings: 720
// speech-bubble texts laid out vertically and drawn, and 720 subtitles with
// a speaker label measured and drawn. The font is opened once, as a render
// does; every layout question is answered anew.

#include "bench_font.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/draw.hpp"
#include "qrn-render/layout.hpp"
#include "qrn-render/subtitle.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qrn;

// The per-item benchmarks wrap their running index with % item_count.
constexpr std::size_t item_count = 720;

using bench::font;

// Typical lines of dialogue, 20 to 60 characters: pieces combined by index.
std::vector<std::string> sample_texts()
{
    const char* openings[] = {"「ねえ、", "ちょっと待って。", "第12話の", "そういえば、", "本当に？",
                              "あの日の", "「大丈夫だよ」と", "駅前のカフェで"};
    const char* middles[] = {"明日の朝は早いから、もう寝ようと思うんだけど",
                             "昨日見た Robot の映画、すごく面白かったよね",
                             "シャッターが下りる前に急いで買い物を済ませた",
                             "雨が止むまでここで少し待っていようか",
                             "約束の時間に遅れそうだったので走ってきました"};
    const char* endings[] = {"。", "」", "……", "！", "？」", "ね。"};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < item_count; ++i)
        texts.push_back(std::string(openings[i % 8]) + middles[(i / 8) % 5] + endings[(i / 40) % 6]);
    return texts;
}

const std::vector<std::string>& texts()
{
    // Built once on the first call; later calls return the same vector.
    static const auto all = sample_texts();
    return all;
}

const RenderConfig& render()
{
    static const RenderConfig config;
    return config;
}

TextStyle bubble_style()
{
    const auto& r = render();
    // A share of the frame height rounded to whole pixels: a ratio of 0.5 at 1,080 pixels would
    // give 540.
    const auto max_height = static_cast<std::uint32_t>(std::lround(r.height * r.bubble_max_height_ratio));
    return TextStyle{font(), r.font_size, r.line_spacing, r.bubble_padding, max_height};
}

// What a bubble costs: its box is measured, the text checked against it,
// laid out again for drawing and drawn in its box.
std::size_t bubble(const std::string& text)
{
    const auto style = bubble_style();
    const auto box = measure_text_box(style, text);
    // A box that cannot hold the text it was measured for aborts the run instead of timing a wrong
    // result.
    if (!text_fits_box(style, text, box.width, box.height)) std::abort();
    // The outline face is opened on every call, so the per-item cost includes opening it.
    auto face = OutlineFace::open(font());
    auto canvas = Canvas::create(box.width, box.height);
    if (!face || !canvas) std::abort();
    draw_box_rects(*canvas, 0, 0, static_cast<float>(box.width), static_cast<float>(box.height), {255, 255, 255}, 1,
                   {0, 0, 0}, render().bubble_stroke_width);
    const auto p = static_cast<float>(style.padding);
    const auto layout = layout_columns(style, text, static_cast<float>(box.height) - 2 * p);
    // Centres the block of columns across the inner width: width 200, padding 20 and layout.width
    // 100 give right = 20 + (160 + 100) / 2 = 150, leaving 30 px on either side inside the
    // padding.
    const float right = p + (static_cast<float>(box.width) - 2 * p + layout.width) / 2;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        // Each further column moves left by font_size × (1 + line_spacing): 44 and 0.4 give 61.6
        // px.
        const float left = right - style.font_size - static_cast<float>(i) * style.font_size * (1 + style.line_spacing);
        fill_column_glyphs(*canvas, *face, layout, i, left, p, style.font_size, {0, 0, 0});
    }
    // Returns the pixel byte count so the result depends on the finished drawing.
    return canvas->take_rgba().pixels.size();
}

std::size_t subtitle(const std::string& text)
{
    // The band is the frame width minus a margin on each side.
    const auto band = render().width - 2 * render().margin;
    const auto measure = measure_subtitle_box(font(), render(), text, "語り手");
    // Draws at the height just measured, so each subtitle costs a measure and a draw.
    const auto image = draw_subtitle_image(font(), render(), text, "語り手", band, measure.height);
    if (!image) std::abort();
    return image->image.pixels.size();
}

void BM_BubbleLayoutPerItem(benchmark::State& state)
{
    const auto style = bubble_style();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& text = texts()[i++ % item_count];
        // Times column layout alone, against the bubble's full maximum height.
        benchmark::DoNotOptimize(layout_columns(style, text, static_cast<float>(style.max_height)));
    }
}
BENCHMARK(BM_BubbleLayoutPerItem)->Unit(benchmark::kMicrosecond);

void BM_BubblePerItem(benchmark::State& state)
{
    std::size_t i = 0;
    // Each iteration takes the next of the 720 texts, wrapping at the end.
    for (auto _ : state) benchmark::DoNotOptimize(bubble(texts()[i++ % item_count]));
}
BENCHMARK(BM_BubblePerItem)->Unit(benchmark::kMicrosecond);

void BM_SubtitleMeasurePerItem(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_subtitle_box(font(), render(), texts()[i++ % item_count], "語り手"));
}
BENCHMARK(BM_SubtitleMeasurePerItem)->Unit(benchmark::kMicrosecond);

void BM_SubtitlePerItem(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(subtitle(texts()[i++ % item_count]));
}
BENCHMARK(BM_SubtitlePerItem)->Unit(benchmark::kMicrosecond);

void BM_All720Bubbles(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& text : texts()) benchmark::DoNotOptimize(bubble(text));
    }
}
// Two fixed iterations, each drawing all 720 bubbles.
BENCHMARK(BM_All720Bubbles)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_All720Subtitles(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& text : texts()) benchmark::DoNotOptimize(subtitle(text));
    }
}
BENCHMARK(BM_All720Subtitles)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
