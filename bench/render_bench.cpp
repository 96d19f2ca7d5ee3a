// The render of a one-minute 1920 x 1080 video at 30 frames a second: six
// cuts of still pictures (10 s each) with twelve speech bubbles, the built-in
// preset and crf, with render.jobs 1 and 4. Right after each render, the
// floor: one bare libx264 encode of the rendered output.mp4's video with the
// same preset and crf on every core. Reported per render: its wall time, the
// bare encode's, their ratio (goal: at most 1.3) and the time of each step;
// beside them, what splitting alone costs: the rendered cuts re-encoded the
// same way, as many at a time as render.jobs and with its threads each.
// The project is made once in a folder of its own (QRN_BENCH_DIR, else the
// system's temporary folder); QRN_BENCH_KEEP=1 keeps it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../tests/support/built_project.hpp"
#include "qrn-cli/render.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-video/command_lines.hpp"
#include "qrn-video/tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qrn;
using namespace qrn::testing;

constexpr int CUTS = 6;
constexpr std::int64_t CUT_MS = 10'000;
constexpr std::int64_t TOTAL_MS = CUTS * CUT_MS;

fs::path bench_root()
{
    const char* chosen = std::getenv("QRN_BENCH_DIR");
    return fs::path(chosen ? chosen : fs::temp_directory_path().string()) / "quorvane-render-bench";
}

Timeline bench_timeline()
{
    std::vector<SceneEntry> scenes;
    std::vector<LineEntry> lines;
    for (int s = 0; s < 2; ++s) {
        const std::string scene = fmt::format("S{:02}", s + 1);
        SceneEntry entry{scene, "場面", static_cast<std::uint64_t>(s + 1), false, s * 3 * CUT_MS, (s + 1) * 3 * CUT_MS,
                         {}, {}, std::nullopt};
        for (int c = 0; c < 3; ++c) {
            const std::int64_t start = (s * 3 + c) * CUT_MS;
            entry.cuts.push_back({fmt::format("{}-C{:02}", scene, c + 1), start, start + CUT_MS,
                                  Visual{"絵", VisualKind::image, false}});
            for (int l = 0; l < 2; ++l) {
                const int number = c * 2 + l + 1;
                lines.push_back(project_line(fmt::format("{}-L{:03}", scene, number), l == 0 ? "花子" : "太郎",
                                             "今日はいい天気ですね。海まで歩きましょうか。", start + l * 5000 + 300,
                                             start + l * 5000 + 4500));
            }
        }
        scenes.push_back(std::move(entry));
    }
    return project_timeline(TOTAL_MS, std::move(scenes), std::move(lines));
}

// The script folder with its mix, timeline and six detailed stills.
const fs::path& project()
{
    static const fs::path folder = [] {
        const fs::path root = bench_root();
        fs::remove_all(root);
        fs::create_directories(root / "tracks");
        write_built_project(root, bench_timeline(), speech_like_wav(TOTAL_MS));
        for (int s = 1; s <= 2; ++s) {
            for (int c = 1; c <= 3; ++c) {
                const std::string name = c == 1 ? fmt::format("S{:02}.png", s) : fmt::format("S{:02}_C{:02}.png", s, c);
                const auto made = run_tool(REAL_FFMPEG,
                                           {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            fmt::format("testsrc2=s=1920x1080:r=30,trim=start_frame={}", s * 10 + c),
                                            "-frames:v", "1", "tracks/" + name},
                                           root);
                if (!made) throw std::runtime_error(made.error().to_string());
            }
        }
        return root;
    }();
    return folder;
}

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

std::vector<std::string> bare_encode_args(const std::string& input, const RenderConfig& render, unsigned threads,
                                          const std::string& output)
{
    return {"-nostdin", "-hide_banner", "-v",           "error",         "-y",    "-i",
            input,      "-map",         "0:v",          "-c:v",          "libx264", "-preset",
            render.preset, "-crf",      std::to_string(render.crf), "-threads", std::to_string(threads),
            "-pix_fmt", "yuv420p",      output};
}

// The rendered cuts re-encoded bare, `jobs` at a time with the threads each
// that render gives them: the floor of encoding cut by cut.
bool bare_cut_encodes(const fs::path& folder, const RenderConfig& render)
{
    const unsigned jobs = std::min<unsigned>(render.jobs, CUTS);
    const unsigned threads = make_encode_settings(render, parallelism_or_one()).threads;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    {
        std::vector<std::jthread> workers;
        for (unsigned w = 0; w < jobs; ++w)
            workers.emplace_back([&] {
                for (int i = next++; i < CUTS; i = next++) {
                    const std::string cut = fmt::format("work/render/seg/cut_{:04}.mp4", i + 1);
                    if (!run_tool(REAL_FFMPEG, bare_encode_args(cut, render, threads, fmt::format("work/bare_{}.mp4", i)),
                                  folder))
                        ok = false;
                }
            });
    }
    return ok;
}

void BM_RenderAgainstBareEncode(benchmark::State& state)
{
    const fs::path& folder = project();
    Config config = builtin_config();
    config.render.jobs = static_cast<std::uint32_t>(state.range(0));
    config.render.ffmpeg = REAL_FFMPEG;
    config.render.ffprobe = REAL_FFPROBE;
    for (auto _ : state) {
        auto log = RunLog::open(folder / "Process.log", "render");
        if (!log) {
            state.SkipWithError(log.error().to_string().c_str());
            return;
        }
        RenderTimes times;
        const auto started = Clock::now();
        const auto rendered = render_video(folder / PROJECT_SCRIPT, config.render, folder, *log, &times);
        const double render_s = seconds(Clock::now() - started);
        if (!rendered || *rendered) {
            state.SkipWithError(rendered ? "subtitle problems" : rendered.error().to_string().c_str());
            return;
        }

        const auto bare_started = Clock::now();
        const auto bare = run_tool(REAL_FFMPEG, bare_encode_args("output.mp4", config.render, 0, "work/bare.mp4"), folder);
        const double bare_s = seconds(Clock::now() - bare_started);
        if (!bare) {
            state.SkipWithError(bare.error().to_string().c_str());
            return;
        }
        const auto cuts_started = Clock::now();
        if (!bare_cut_encodes(folder, config.render)) {
            state.SkipWithError("a bare encode of a cut failed");
            return;
        }
        state.counters["bare_cut_encodes_s"] = seconds(Clock::now() - cuts_started);
        state.SetIterationTime(render_s);
        state.counters["render_s"] = render_s;
        state.counters["bare_encode_s"] = bare_s;
        state.counters["ratio"] = render_s / bare_s;
        state.counters["prepare_s"] = seconds(times.prepare);
        state.counters["overlays_s"] = seconds(times.overlays);
        state.counters["encodes_s"] = seconds(times.encodes);
        state.counters["cut_probes_s"] = seconds(times.cut_probes);
        state.counters["join_s"] = seconds(times.join);
        state.counters["mux_s"] = seconds(times.mux);
        state.counters["output_probe_s"] = seconds(times.output_probe);
        state.counters["audio_check_s"] = seconds(times.audio_check);
    }
    if (!std::getenv("QRN_BENCH_KEEP") && state.range(0) == 4) fs::remove_all(bench_root());
}
BENCHMARK(BM_RenderAgainstBareEncode)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
