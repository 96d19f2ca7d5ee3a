// timeline.json of a 10,000-line script: written, read back with
// validation, and validated alone.

#include "qrn-timeline/timeline.hpp"
#include "qrn-timeline/validate.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

// 100 scenes of 100 lines each, a cut every 10 lines, a stage direction and
// a sound effect per scene; every tenth take missing.
qrn::Timeline large_timeline()
{
    using namespace qrn;
    constexpr int scenes = 100;
    constexpr int lines_per_scene = 100;
    constexpr std::int64_t line_ms = 2000;
    Timeline t;
    t.script = "台本.txt";
    t.script_sha256 = std::string(64, 'a');
    t.audio_sha256 = std::string(64, 'b');
    t.normalize.target_lufs = -17.3;
    t.cast = {{"花子", "ずんだもん", "赤い傘\n制服"}, {"太郎", "四国めたん", std::nullopt}};
    t.duration_ms = scenes * lines_per_scene * line_ms;
    for (int s = 1; s <= scenes; ++s) {
        const std::string scene_id = fmt::format("S{:02}", s);
        const std::int64_t scene_start = (s - 1) * lines_per_scene * line_ms;
        SceneEntry scene{scene_id, fmt::format("場面{}", s), static_cast<std::uint64_t>(s), false, scene_start,
                         scene_start + lines_per_scene * line_ms, {}, {}, s % 2 ? std::nullopt : std::optional<std::string>("subtitle")};
        for (int c = 1; c <= lines_per_scene / 10; ++c) {
            const std::int64_t start = scene_start + (c - 1) * 10 * line_ms;
            scene.cuts.push_back({fmt::format("{}-C{:02}", scene_id, c), start, start + 10 * line_ms,
                                  Visual{"駅前の朝、人通りが多い", VisualKind::image, false}});
        }
        scene.notes.push_back({scene_id + "-N01", "花子が駆け込む", scene_start, scene_start + 1000});
        t.scenes.push_back(std::move(scene));
        t.events.push_back({EventEntry::Se{"chime.wav", scene_start, -3.5}});
        for (int l = 1; l <= lines_per_scene; ++l) {
            const std::string take = fmt::format("{}_L{:03}", scene_id, l);
            const std::int64_t start = scene_start + (l - 1) * line_ms;
            const bool missing = l % 10 == 0;
            if (missing) {
                t.takes.push_back({take, {std::nullopt}, {}, std::nullopt, true, Reason::no_file});
                t.lines.push_back({fmt::format("{}-L{:03}", scene_id, l), scene_id, "太郎", "遅いぞ、何をしていた", start,
                                   start + line_ms - 300, take, std::nullopt, {}, {}, {}, {}, {}, {}, true,
                                   Reason::no_file});
            } else {
                t.takes.push_back({take, {std::nullopt}, {take + ".wav"}, std::vector<Trim>{{std::nullopt, 120, 35}},
                                   false, std::nullopt});
                t.lines.push_back({fmt::format("{}-L{:03}", scene_id, l), scene_id, "花子", "おはよう、今日もいい天気だね",
                                   start, start + line_ms - 300, take, std::nullopt, -20.47, 3.17, 3.17, false, 120,
                                   1820, false, std::nullopt});
            }
        }
    }
    return t;
}

void BM_TimelineToJson(benchmark::State& state)
{
    const qrn::Timeline t = large_timeline();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = t.to_json();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_TimelineToJson)->Unit(benchmark::kMillisecond);

void BM_TimelineFromJson(benchmark::State& state)
{
    const std::string text = large_timeline().to_json();
    for (auto _ : state) {
        auto t = qrn::Timeline::from_json(text);
        if (!t) state.SkipWithError(t.error().to_string().c_str());
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_TimelineFromJson)->Unit(benchmark::kMillisecond);

void BM_TimelineValidate(benchmark::State& state)
{
    const qrn::Timeline t = large_timeline();
    for (auto _ : state) {
        auto messages = qrn::validate_timeline(t);
        if (!messages.empty()) state.SkipWithError(messages.front().c_str());
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_TimelineValidate)->Unit(benchmark::kMillisecond);

} // namespace
