// Scenes on the picture at 1920 x 1080 with the default render settings.
// One scene of 20 items (bubbles, stage directions, subtitles) laid out and
// drawn, as the editor does on a request; and a one-hour timeline (720 lines,
// 120 stage directions) as a render prepares it: display items, the layout
// of the whole timeline, every item image drawn once, and one overlay frame
// composed (and encoded as PNG) for every distinct set of items shown
// together. The font is opened once, as a render does.

#include "bench_font.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/item_image.hpp"
#include "qrn-render/overlay.hpp"
#include "qrn-render/png.hpp"
#include "qrn-render/scene_layout.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace qrn;

using bench::font;

// One default-constructed config, built on the first call and returned by reference to every
// caller afterwards.
const RenderConfig& render()
{
    static const RenderConfig config;
    return config;
}

// Typical lines of dialogue, 10 to 40 characters, combined by index.
std::string dialogue(std::size_t i)
{
    const char* openings[] = {"「ねえ、", "ちょっと待って。", "第12話の", "そういえば、", "本当に？"};
    const char* middles[] = {"明日の朝は早いから", "昨日見た Robot の映画", "雨が止むまでここで待とうか",
                             "約束の時間に遅れそうで"};
    const char* endings[] = {"。", "」", "……", "！"};
    // The three pieces cycle at different rates, so the whole combination repeats every 80
    // indices; i = 7 gives openings[2], middles[1] and endings[0].
    return std::string(openings[i % 5]) + middles[(i / 5) % 4] + endings[(i / 20) % 4];
}

std::string direction(std::size_t i)
{
    const char* texts[] = {"窓の外では雨が降り続いている", "遠くで雷が鳴る", "二人は顔を見合わせる",
                           "時計の針が八時を指す"};
    // Repeats every four indices, so the hour's scene s gets texts[s % 4].
    return texts[i % 4];
}

// 20 items shown within ten seconds: 12 bubbles (two by hand), 4 stage
// directions and 4 subtitles.
struct Scene {
    std::vector<DisplayItem> items;
    // Placements keyed by item id; both keys set below name bubbles made in the first loop.
    Placements hand;
};

const Scene& scene_of_20()
{
    // The lambda runs once on the first call, so every benchmark and every iteration lays out the
    // very same 20 items.
    static const Scene scene = [] {
        Scene s;
        std::uint64_t order = 0;
        for (std::size_t i = 0; i < 12; ++i) {
            // Bubbles start every 800 ms and last 2,400 ms, so at most three overlap: at 2,000 ms
            // items 0 (0 to 2,400), 1 (800 to 3,200) and 2 (1,600 to 4,000) are all shown.
            const auto start = static_cast<std::int64_t>(i) * 800;
            s.items.push_back({fmt::format("S01-L{:03}", i + 1), dialogue(i), "花子", start, start + 2400, order++,
                               false, std::nullopt});
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Subtitles start every 2,500 ms but last 3,000 ms, so neighbours overlap for 500 ms;
            // their style is forced to RenderStyle::subtitle.
            const auto start = static_cast<std::int64_t>(i) * 2500;
            s.items.push_back({fmt::format("S02-L{:03}", i + 1), dialogue(i + 12), "太郎", start, start + 3000,
                               order++, false, RenderStyle::subtitle});
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Stage directions follow one another end to start, each with no speaker and the true
            // flag.
            const auto start = static_cast<std::int64_t>(i) * 2500;
            s.items.push_back({fmt::format("S01-N{:02}", i + 1), direction(i), std::nullopt, start, start + 2500,
                               order++, true, std::nullopt});
        }
        // S01-L003 and S01-L007 are the bubbles made with i = 2 and i = 6.
        s.hand["S01-L003"] = {BubbleKind::bubble, 200, 60, 162, 640, Tail{-60, 400}, 0, 0};
        s.hand["S01-L007"] = {BubbleKind::bubble, 600, 300, 120, 120, std::nullopt, 0, 300}; // grows
        return s;
    }();
    return scene;
}

// Draws one image per item in item order, so images[i] belongs to items[i], the pairing frame_of
// depends on. boxes.at throws if the layout lacks an id, and a failed draw prints the error and
// aborts the whole run.
std::vector<ItemImage> draw_items(const std::vector<DisplayItem>& items, const SceneLayout& layout)
{
    std::vector<ItemImage> images;
    images.reserve(items.size());
    for (const auto& item : items) {
        auto image = render_item_image(item, layout.boxes.at(item.id), layout.clipped.contains(item.id), render(),
                                       font());
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", item.id.c_str(), image.error().to_string().c_str());
            std::abort();
        }
        images.push_back(std::move(*image));
    }
    return images;
}

void BM_SceneOf20_Layout(benchmark::State& state)
{
    const auto& scene = scene_of_20();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        // A fresh warnings vector each pass keeps it from growing across iterations; DoNotOptimize
        // keeps the layout from being dropped as unused.
        benchmark::DoNotOptimize(layout_scene(scene.items, scene.hand, render(), font(), warnings));
    }
}
BENCHMARK(BM_SceneOf20_Layout)->Unit(benchmark::kMillisecond);

void BM_SceneOf20_LayoutAndDraw(benchmark::State& state)
{
    const auto& scene = scene_of_20();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        // Times layout and drawing together; set against BM_SceneOf20_Layout, the difference is
        // the cost of drawing the 20 images.
        const auto layout = layout_scene(scene.items, scene.hand, render(), font(), warnings);
        benchmark::DoNotOptimize(draw_items(scene.items, layout));
    }
}
BENCHMARK(BM_SceneOf20_LayoutAndDraw)->Unit(benchmark::kMillisecond);

// One hour: 120 scenes of 30 s, each with six lines of 5 s and a stage
// direction over its first 10 s; every fourth scene shows its lines as
// subtitles, and every third line's bubble stays 1.5 s longer.
const Timeline& one_hour()
{
    // 120 scenes of 30,000 ms fill 3,600,000 ms exactly, the duration set here, with 120 × 6 = 720
    // lines.
    static const Timeline timeline = [] {
        Timeline t;
        t.duration_ms = 3600 * 1000;
        for (std::size_t s = 0; s < 120; ++s) {
            const auto scene_start = static_cast<std::int64_t>(s) * 30000;
            const std::string scene_id = fmt::format("S{:03}", s + 1);
            SceneEntry scene;
            scene.id = scene_id;
            scene.start_ms = scene_start;
            scene.end_ms = scene_start + 30000;
            // s % 4 == 3 marks S004, S008 and so on up to S120: 30 subtitle scenes.
            if (s % 4 == 3) scene.style = "subtitle";
            // Each note, such as S001-N01, covers the first 10,000 ms of its scene.
            scene.notes.push_back({scene_id + "-N01", direction(s), scene_start, scene_start + 10000});
            t.scenes.push_back(std::move(scene));
            for (std::size_t l = 0; l < 6; ++l) {
                LineEntry line;
                line.id = fmt::format("{}-L{:03}", scene_id, l + 1);
                line.scene = scene_id;
                line.cast = l % 2 == 0 ? "花子" : "太郎";
                // s * 6 + l runs from 0 to 719, one dialogue index per line.
                line.text = dialogue(s * 6 + l);
                // Six lines of 5,000 ms fill the 30 s scene; S002-L004 runs from 30,000 + 15,000 =
                // 45,000 to 50,000 ms.
                line.start_ms = scene_start + static_cast<std::int64_t>(l) * 5000;
                line.end_ms = line.start_ms + 5000;
                t.lines.push_back(std::move(line));
            }
        }
        return t;
    }();
    return timeline;
}

Placements lingering_lines()
{
    Placements placements;
    // Every third line from the first: indices 0, 3, …, 717, which makes 240 entries; one_hour()
    // hands back the same static timeline on each call.
    for (std::size_t i = 0; i < one_hour().lines.size(); i += 3)
        placements[one_hour().lines[i].id] = {BubbleKind::bubble, 0, 0, 1, 1, std::nullopt, 0, 1500};
    return placements;
}

// The item indices shown in each stretch between two window edges, each
// distinct set once, in drawing order.
std::vector<std::vector<std::size_t>> distinct_sets(const std::vector<DisplayItem>& items)
{
    // A set sorts the edges and drops duplicates, so items ending at the same millisecond give one
    // edge.
    std::set<std::int64_t> edges;
    for (const auto& item : items) {
        edges.insert(item.start_ms);
        edges.insert(item.end_ms);
    }
    std::set<std::vector<std::size_t>> sets;
    for (const std::int64_t t : edges) {
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].start_ms <= t && t < items[i].end_ms) shown.push_back(i);
        // Example: A at 0 to 5,000 and B at 1,000 to 5,000 give edges 0, 1,000 and 5,000 and the
        // sets {A}, {A, B} and {}. The outer set orders them lexicographically, not by time;
        // inside each, indices rise in item order.
        sets.insert(std::move(shown));
    }
    return {sets.begin(), sets.end()};
}

// The hour with every step before composing done, so the draw and compose benchmarks time only
// their own step.
struct Prepared {
    std::vector<DisplayItem> items;
    SceneLayout layout;
    std::vector<ItemImage> images;
    std::vector<std::vector<std::size_t>> sets;
};

// Each benchmark calls this before its loop, so the one-time build is not timed.
const Prepared& prepared()
{
    static const Prepared p = [] {
        Prepared out;
        std::vector<std::string> warnings;
        const auto manual = lingering_lines();
        auto items = build_display_items(one_hour(), manual, warnings);
        if (!items) std::abort();
        out.items = std::move(*items);
        // No hand placements are passed here; the lingering lines went into build_display_items
        // instead.
        out.layout = layout_scene(out.items, {}, render(), font(), warnings);
        out.images = draw_items(out.items, out.layout);
        out.sets = distinct_sets(out.items);
        return out;
    }();
    return p;
}

RgbaImage frame_of(const Prepared& p, const std::vector<std::size_t>& set)
{
    std::vector<PlacedImage> shown;
    shown.reserve(set.size());
    // The pointers refer into the static Prepared, so they stay valid for the whole call.
    for (const std::size_t i : set) shown.push_back({&p.layout.boxes.at(p.items[i].id), &p.images[i]});
    return overlay_frame_image(render(), shown);
}

void BM_Hour_DisplayItemsAndLayout(benchmark::State& state)
{
    const auto manual = lingering_lines();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        auto items = build_display_items(one_hour(), manual, warnings);
        // The lingering placements are built once, outside the loop; each pass rebuilds the items
        // and lays them out.
        benchmark::DoNotOptimize(layout_scene(*items, {}, render(), font(), warnings));
    }
}
BENCHMARK(BM_Hour_DisplayItemsAndLayout)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Hour_DrawItemImages(benchmark::State& state)
{
    const auto& p = prepared();
    for (auto _ : state) benchmark::DoNotOptimize(draw_items(p.items, p.layout));
    state.counters["items"] = static_cast<double>(p.items.size());
}
BENCHMARK(BM_Hour_DrawItemImages)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Hour_ComposeFrames(benchmark::State& state)
{
    const auto& p = prepared();
    for (auto _ : state) {
        // DoNotOptimize on the pixel data keeps each frame's composition; the frame is freed
        // before the next set.
        for (const auto& set : p.sets) benchmark::DoNotOptimize(frame_of(p, set).pixels.data());
    }
    state.counters["frames"] = static_cast<double>(p.sets.size());
}
BENCHMARK(BM_Hour_ComposeFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Hour_ComposeAndEncodeFrames(benchmark::State& state)
{
    const auto& p = prepared();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& set : p.sets) {
            const auto png = encode_png(frame_of(p, set));
            if (!png) std::abort();
            // bytes adds up over every iteration and every frame; the counter below divides it by
            // both.
            bytes += png->size();
        }
    }
    state.counters["frames"] = static_cast<double>(p.sets.size());
    // Mean PNG size: one iteration over 300 frames totalling 30,000,000 bytes gives 100,000 bytes
    // a frame.
    state.counters["png_bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(p.sets.size()) /
                                            static_cast<double>(state.iterations());
}
BENCHMARK(BM_Hour_ComposeAndEncodeFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
