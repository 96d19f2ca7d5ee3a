// `prompts` on timelines of 10,000, 50,000 and 100,000 cuts and lines: the
// whole command, and the search for who speaks during each cut alone.

#include <benchmark/benchmark.h>

#include "qrn-timeline/cut_speakers.hpp"
#include "qrn-timeline/timeline.hpp"
#include "run_command.hpp"

namespace {

using namespace qrn::bench;

// A valid timeline of `n` cuts and `n` lines: scenes of 100 cuts of 2 s,
// each line 2.5 s long from the start of a cut, so that lines overlap.
qrn::Timeline generated_timeline(int n)
{
    using namespace qrn;
    // Cuts are 2 s, but each line lasts 2.5 s, so every line runs 0.5 s into the next cut.
    constexpr std::int64_t cut_ms = 2000;
    Timeline t;
    t.script = "台本.txt";
    t.script_sha256 = std::string(64, 'a');
    t.audio_sha256 = std::string(64, 'b');
    t.cast = {{"花子", "ずんだもん", "赤い傘\n制服"}, {"太郎", "四国めたん", std::nullopt}, {"先生", "", "白衣"}};
    // The extra 500 ms makes the last line end exactly at the timeline's end: (n − 1) × 2000 +
    // 2500 = n × 2000 + 500.
    t.duration_ms = n * cut_ms + 500;
    // This is ceiling division: n = 10,050 gives 101 scenes, and the last one holds 50 cuts.
    const int scenes = (n + 99) / 100;
    for (int s = 0; s < scenes; ++s) {
        const std::string scene_id = fmt::format("S{:02}", s + 1);
        const int first = s * 100;
        const int cuts = std::min(100, n - first);
        const std::int64_t start = first * cut_ms;
        // The last scene is stretched to duration_ms, so it takes the trailing 500 ms.
        const std::int64_t end = s + 1 == scenes ? t.duration_ms : (first + cuts) * cut_ms;
        SceneEntry scene{scene_id, fmt::format("場面{}", s + 1), static_cast<std::uint64_t>(s + 1), false, start, end,
                         {}, {}, std::nullopt};
        for (int c = 0; c < cuts; ++c) {
            const std::int64_t cut_start = (first + c) * cut_ms;
            // Each scene's last cut ends at the scene's end; only in the final scene is that later
            // than 2 s after its start.
            const std::int64_t cut_end = c + 1 == cuts ? end : cut_start + cut_ms;
            scene.cuts.push_back({fmt::format("{}-C{:02}", scene_id, c + 1), cut_start, cut_end,
                                  Visual{"教室の窓から朝日が差し込む", VisualKind::image, false}});
            const std::string take = fmt::format("{}_L{:03}", scene_id, c + 1);
            // Every line has its own take, marked missing with reason no_file, so no audio files
            // are needed.
            t.takes.push_back({take, {std::nullopt}, {}, std::nullopt, true, Reason::no_file});
            LineEntry line;
            line.id = fmt::format("{}-L{:03}", scene_id, c + 1);
            line.scene = scene_id;
            // Speakers rotate through the three cast entries, c % 3.
            line.cast = t.cast[static_cast<std::size_t>(c % 3)].name;
            line.text = "おはよう";
            line.start_ms = cut_start;
            line.end_ms = cut_start + 2500;
            line.take = take;
            line.missing = true;
            line.reason = Reason::no_file;
            t.lines.push_back(std::move(line));
        }
        t.scenes.push_back(std::move(scene));
    }
    return t;
}

void prompts_command(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Folder folder;
    // The command gets a minimal script and reads the generated timeline from
    // timeline/timeline.json beside it.
    write(folder.path() / "台本.txt", "@cast\n");
    fs::create_directory(folder.path() / "timeline");
    write(folder.path() / "timeline" / "timeline.json", generated_timeline(n).to_json());
    const std::vector<std::string> argv = {quorvane(), "prompts", "台本.txt"};
    double peak = 0;
    for (auto _ : state) {
        const Finished done = run(argv, folder.path());
        // An abnormal end or exit code 2 counts as failure; any other exit code is accepted.
        if (!WIFEXITED(done.status) || WEXITSTATUS(done.status) == 2) state.SkipWithError("prompts failed");
        peak = std::max(peak, done.peak_mib);
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(prompts_command)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();


void cut_speakers(benchmark::State& state)
{
    const qrn::Timeline timeline = generated_timeline(static_cast<int>(state.range(0)));
    // These point into timeline's scenes, which stay unchanged while the loop runs.
    std::vector<const qrn::CutEntry*> cuts;
    for (const qrn::SceneEntry& scene : timeline.scenes)
        for (const qrn::CutEntry& cut : scene.cuts) cuts.push_back(&cut);
    for (auto _ : state) {
        // Only the search is timed; building the timeline and collecting the cut pointers happen
        // before the loop.
        auto found = qrn::cast_in_intervals(timeline, cuts);
        benchmark::DoNotOptimize(found);
    }
    // Passing n lets the library fit the timings against the n log n curve declared below.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(cut_speakers)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

void timeline_from_json(benchmark::State& state)
{
    // The timeline is serialised once, so each iteration times parsing alone.
    const std::string text = generated_timeline(static_cast<int>(state.range(0))).to_json();
    for (auto _ : state) {
        auto timeline = qrn::Timeline::from_json(text);
        if (!timeline) state.SkipWithError(timeline.error().to_string().c_str());
        benchmark::DoNotOptimize(timeline);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(timeline_from_json)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
