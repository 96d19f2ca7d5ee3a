// A first build (empty work cache) of many short lines: 1,000, 5,000 and
// 10,000 lines with 0.2-second takes and 100 ms pauses, 200 lines to a
// scene. What a build costs should grow with the lines, not faster: the
// bytes it writes are set against what it leaves (the seven outputs and the
// whole work folder with cache.json), and the wall time of the largest
// against the smallest.
//
// Bytes written are this process's /proc/self/io counters across the build
// alone: `wchar` sums every write call of every thread, `write_bytes` what
// went towards the disk. The takes are written before the count starts.
// The project lies in QRN_BENCH_DIR, else the system's temporary folder;
// QRN_BENCH_WORKERS=n runs the per-line work on n threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "build_project.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-script/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrn::bench;
using Clock = std::chrono::steady_clock;

constexpr int LINES_PER_SCENE = 200;
constexpr std::uint32_t TAKE_RATE = 44100;
constexpr double TAKE_S = 0.2;
constexpr double EDGE_S = 0.03; // silence before and after the voice

// A short tone between two bits of silence, each line at its own pitch.
std::string short_take(int line)
{
    const auto frames = static_cast<std::uint32_t>(TAKE_S * TAKE_RATE);
    const auto edge = static_cast<std::uint32_t>(EDGE_S * TAKE_RATE);
    const double step = 2.0 * std::numbers::pi * (180.0 + line % 97) / TAKE_RATE;
    std::string out = wav_header(1, TAKE_RATE, frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = i >= edge && i < frames - edge ? 0.2 * std::sin(step * i) : 0.0;
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 32767.0))), 2);
    }
    return out;
}

std::string script_text(int lines)
{
    // Short pauses: 10,000 lines stay within the hour a track may last.
    std::string text = "@pause\nsentence 100\ncast 100\nparagraph 100\n\n@cast\n語り:北川しずか\n\n";
    for (int i = 0; i < lines; ++i) {
        const int scene = i / LINES_PER_SCENE + 1;
        const int line = i % LINES_PER_SCENE + 1;
        if (line == 1) text += fmt::format("@scene 場面{0}\n@script\n#paragraph[S{0:02}] 場面{0}\n", scene);
        text += fmt::format("[S{:02}-L{:03}] 語り: 短い台詞。\n", scene, line);
    }
    return text;
}

fs::path make_project(int lines)
{
    const char* dir = std::getenv("QRN_BENCH_DIR");
    const fs::path folder = (dir ? fs::path(dir) : fs::temp_directory_path()) / "quorvane-short-lines-bench";
    fs::remove_all(folder);
    fs::create_directories(folder / "voices");
    write_bytes(folder / "台本.txt", script_text(lines));
    const auto write_take = [&](std::size_t i) {
        const int scene = static_cast<int>(i) / LINES_PER_SCENE + 1;
        const int line = static_cast<int>(i) % LINES_PER_SCENE + 1;
        write_bytes(folder / "voices" / fmt::format("S{:02}_L{:03}.wav", scene, line), short_take(static_cast<int>(i)));
        return 0;
    };
    qrn::run_in_order<int>(static_cast<std::size_t>(lines), qrn::parallelism_or_one(), [&] { return write_take; },
                           [](std::size_t, int) { return true; });
    return folder;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of each size's build, for the ratio at the end.
std::map<int, double>& wall_times()
{
    static std::map<int, double> times;
    return times;
}

void short_lines_first_build(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = make_project(lines);
        qrn::BuildInputs inputs;
        qrn::Script parsed;
        inputs.sections = qrn::parse_script(parsed, script_text(lines));
        inputs.stem = "台本";
        inputs.script_sha256 = std::string(64, '0');
        qrn::BuildTuning tuning;
        if (const char* workers = std::getenv("QRN_BENCH_WORKERS")) tuning.workers = std::strtoul(workers, nullptr, 10);
        const qrn::BuildRequest request{folder / "台本.txt", folder, folder / "voices", false, false};
        QuietLog log;
        std::vector<std::pair<std::string, double>> stages;
        std::string stage = "start";
        Clock::time_point stage_start;
        tuning.on_stage = [&](std::string_view next) {
            stages.emplace_back(stage, seconds_since(stage_start));
            stage = next;
            stage_start = Clock::now();
        };
        // What earlier runs and the takes left for the disk is not this build's to wait for.
        flush_to_disk();
        state.ResumeTiming();

        const WriteCounters before = write_counters();
        const Clock::time_point start = Clock::now();
        stage_start = start;
        const auto code = qrn::build_steps(request, qrn::builtin_config(), inputs, log, tuning);
        const double seconds = seconds_since(start);
        stages.emplace_back(stage, seconds_since(stage_start));
        const WriteCounters after = write_counters();

        state.PauseTiming();
        if (!code) throw std::runtime_error(code.error().to_string());
        const std::uint64_t outputs = output_bytes(folder);
        const std::uint64_t work = folder_bytes(folder / "work");
        const std::uint64_t kept = outputs + work;
        const std::uint64_t written = after.wchar - before.wchar;
        const std::uint64_t to_disk = after.write_bytes - before.write_bytes;
        fmt::print("{} lines: {:.2f} s, exit code {}; left: outputs {:.1f} MiB + work {:.1f} MiB (cache.json {:.1f} MiB)"
                   " = {:.1f} MiB\n",
                   lines, seconds, *code, outputs / 1048576.0, work / 1048576.0,
                   fs::file_size(folder / "work" / "cache.json") / 1048576.0, kept / 1048576.0);
        fmt::print("  handed to write calls (wchar) {:.1f} MiB = {:.2f} x what is left; towards the disk (write_bytes)"
                   " {:.1f} MiB = {:.2f} x\n",
                   written / 1048576.0, static_cast<double>(written) / kept, to_disk / 1048576.0,
                   static_cast<double>(to_disk) / kept);
        for (const auto& [name, took] : stages)
            if (took >= 0.005) fmt::print("  {:<14} {:7.2f} s\n", name, took);
        wall_times()[lines] = seconds;
        const auto& times = wall_times();
        if (times.size() > 1)
            fmt::print("  wall time against {} lines: {:.2f} x for {:.0f} x the lines\n", times.begin()->first,
                       seconds / times.begin()->second, static_cast<double>(lines) / times.begin()->first);
        state.counters["build_s"] = seconds;
        state.counters["written_x_kept"] = static_cast<double>(written) / kept;
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(short_lines_first_build)->Arg(1000)->Arg(5000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
