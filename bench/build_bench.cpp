// The build of a one-hour program: 720 dialogue lines with 5-second takes at
// 44.1 kHz 16-bit, in 12 scenes, a BGM per scene and a sound effect every ten
// lines. Made once in a folder of its own (QRN_BENCH_DIR, else the system's
// temporary folder), then:
//   first build   an empty work cache: every take converted, measured,
//                 normalised and stored, every output written;
//   rebuild       nothing changed: every line from the cache;
//   floor         a plain program writing as many bytes as the first build
//                 wrote (outputs, cached WAVs, the saves of cache.json, the
//                 run's other writes) to one file on the same disk, handed
//                 to the disk at the end.
// Each build reports the time of its stages; the first build also the bytes
// it wrote, from this process's /proc/self/io counters (`wchar`, every write
// call of every thread; `write_bytes`, what went towards the disk) set
// against what it left. Peak memory is the process's (VmHWM) after each build. QRN_BENCH_KEEP=1 keeps the folder;
// QRN_BENCH_WORKERS=n runs the per-line work on n threads (default: one per
// hardware thread).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build_project.hpp"
#include "peak_memory.hpp"
#include "platform/file.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-script/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrn::bench;
using Clock = std::chrono::steady_clock;

constexpr int SCENES = 12;
constexpr int LINES_PER_SCENE = 60;
constexpr std::uint32_t TAKE_RATE = 44100;
constexpr double TAKE_S = 5.0;
constexpr double EDGE_S = 0.35; // room noise before and after the voice

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peak_rss_gib() { return qrn::bench::peak_rss_bytes() / (1024.0 * 1024.0 * 1024.0); }

// A voice-like take: harmonics of the role's pitch pulsing like syllables,
// a little noise, quiet room noise at both ends; each line its own.
std::string take_bytes(int line, double pitch)
{
    const auto frames = static_cast<std::uint32_t>(TAKE_S * TAKE_RATE);
    const auto edge = static_cast<std::uint32_t>(EDGE_S * TAKE_RATE);
    std::string out = wav_header(1, TAKE_RATE, frames);
    out.reserve(out.size() + 2 * frames);
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(line) * 2654435761u;
    const double step = 2.0 * std::numbers::pi * pitch * (1.0 + 0.001 * (line % 17)) / TAKE_RATE;
    for (std::uint32_t i = 0; i < frames; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double hiss = (static_cast<double>(noise) / 4294967296.0 - 0.5);
        double v = 0.0005 * hiss;
        if (i >= edge && i < frames - edge) {
            const double t = static_cast<double>(i - edge) / TAKE_RATE;
            const double phase = step * i;
            const double syllables = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 5.3 * t);
            v += 0.15 * syllables * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)) + 0.01 * hiss;
        }
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 32767.0))), 2);
    }
    return out;
}

std::string stereo_sound(double seconds, double pitch)
{
    const auto frames = static_cast<std::uint32_t>(seconds * 48000);
    std::string out = wav_header(2, 48000, frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 0.2 * std::sin(2.0 * std::numbers::pi * pitch * i / 48000.0);
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 32767.0))), 2);
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(-v * 32767.0))), 2);
    }
    return out;
}

const char* const ROLES[] = {"語り", "灯子", "源じい"};
const double PITCHES[] = {150.0, 220.0, 110.0};

std::string script_text(const fs::path& sounds)
{
    std::string text = fmt::format("@asset\nse_dir = {0}\nbgm_dir = {0}\n\n@cast\n語り:北川しずか,distance=0.8\n\n"
                                   "灯子:水野あかり,pan=-0.3\n\n源じい:佐伯ごろう,pan=0.4,distance=1.5\n\n",
                                   sounds.string());
    for (int scene = 1; scene <= SCENES; ++scene) {
        text += fmt::format("@scene 場面{0} room_size={1}\n@script\n#paragraph[S{0:02}] 場面{0}\n#bgm_start bgm{2}.wav\n",
                            scene, 0.1 + 0.05 * (scene % 4), scene % 2);
        for (int line = 1; line <= LINES_PER_SCENE; ++line) {
            if (line % 10 == 5) text += "#se se.wav gain=-6\n";
            text += fmt::format("[S{:02}-L{:03}] {}: 台詞の文です。五秒ほど話します。\n", scene, line, ROLES[line % 3]);
        }
    }
    return text;
}

fs::path make_project()
{
    const char* dir = std::getenv("QRN_BENCH_DIR");
    const fs::path folder = (dir ? fs::path(dir) : fs::temp_directory_path()) / "quorvane-build-bench";
    fs::remove_all(folder);
    fs::create_directories(folder / "voices");
    fs::create_directories(folder / "sounds");
    write_bytes(folder / "sounds" / "bgm0.wav", stereo_sound(30.0, 98.0));
    write_bytes(folder / "sounds" / "bgm1.wav", stereo_sound(40.0, 131.0));
    write_bytes(folder / "sounds" / "se.wav", stereo_sound(1.0, 880.0));
    write_bytes(folder / "台本.txt", script_text(folder / "sounds"));
    const auto write_take = [&](std::size_t i) {
        const int scene = static_cast<int>(i) / LINES_PER_SCENE + 1;
        const int line = static_cast<int>(i) % LINES_PER_SCENE + 1;
        write_bytes(folder / "voices" / fmt::format("S{:02}_L{:03}.wav", scene, line),
              take_bytes(static_cast<int>(i), PITCHES[line % 3]));
        return 0;
    };
    qrn::run_in_order<int>(SCENES * LINES_PER_SCENE, qrn::parallelism_or_one(), [&] { return write_take; },
                           [](std::size_t, int) { return true; });
    return folder;
}

struct Timed {
    double total = 0.0;
    std::vector<std::pair<std::string, double>> stages;
};

Timed timed_build(const fs::path& folder, const qrn::BuildInputs& inputs)
{
    Timed timed;
    Clock::time_point stage_start = Clock::now();
    const Clock::time_point start = stage_start;
    std::string stage = "start";
    qrn::BuildTuning tuning;
    if (const char* workers = std::getenv("QRN_BENCH_WORKERS")) tuning.workers = std::strtoul(workers, nullptr, 10);
    tuning.on_stage = [&](std::string_view next) {
        timed.stages.emplace_back(stage, seconds_since(stage_start));
        stage = next;
        stage_start = Clock::now();
    };
    QuietLog log;
    const qrn::BuildRequest request{folder / "台本.txt", folder, folder / "voices", false, false};
    const auto code = qrn::build_steps(request, qrn::builtin_config(), inputs, log, tuning);
    timed.stages.emplace_back(stage, seconds_since(stage_start));
    timed.total = seconds_since(start);
    if (!code) throw std::runtime_error(code.error().to_string());
    if (*code != 0) fmt::print("  exit code {} with {} warnings\n", *code, log.warnings());
    return timed;
}

void print_build(const char* name, const Timed& timed)
{
    fmt::print("{}: {:.2f} s, peak memory of the process so far {:.2f} GiB\n", name, timed.total, peak_rss_gib());
    for (const auto& [stage, seconds] : timed.stages)
        if (seconds >= 0.005) fmt::print("  {:<14} {:7.2f} s  {:5.1f} %\n", stage, seconds, 100.0 * seconds / timed.total);
}

// Writes `bytes` bytes in 1 MiB pieces to one new file and hands it to the disk.
double write_floor(const fs::path& path, std::uint64_t bytes)
{
    const std::string piece(1 << 20, '\x5A');
    const Clock::time_point start = Clock::now();
    auto file = qrn::platform::File::create_exclusive(path);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (!file->write_all(std::string_view(piece).substr(0, n))) throw std::runtime_error("floor write failed");
        left -= n;
    }
    if (!file->sync() || !file->close()) throw std::runtime_error("floor sync failed");
    const double seconds = seconds_since(start);
    fs::remove(path);
    return seconds;
}

void one_hour_build(benchmark::State& state)
{
    for (auto _ : state) {
        const Clock::time_point made = Clock::now();
        const fs::path folder = make_project();
        const char* workers = std::getenv("QRN_BENCH_WORKERS");
        fmt::print("project: {} lines of {} s at {} Hz 16-bit in {} ({:.1f} s to make), {} worker threads\n",
                    SCENES * LINES_PER_SCENE, TAKE_S, TAKE_RATE, folder.string(), seconds_since(made),
                    workers ? std::strtoul(workers, nullptr, 10) : qrn::parallelism_or_one());
        std::ifstream in(folder / "台本.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qrn::BuildInputs inputs;
        qrn::Script parsed;
        inputs.sections = qrn::parse_script(parsed, text);
        inputs.stem = "台本";
        inputs.script_sha256 = std::string(64, '0');

        const WriteCounters before = write_counters();
        const Timed first = timed_build(folder, inputs);
        const WriteCounters after = write_counters();
        print_build("first build", first);
        const std::uint64_t outputs = output_bytes(folder);
        const std::uint64_t work = folder_bytes(folder / "work");
        const std::uint64_t written = after.wchar - before.wchar;
        fmt::print("  left: {:.2f} GiB (outputs {:.2f}, work {:.2f} with cache.json {:.1f} MiB)\n", gib(outputs + work),
                   gib(outputs), gib(work), fs::file_size(folder / "work" / "cache.json") / 1048576.0);
        fmt::print("  written: {:.2f} GiB handed to write calls = {:.2f} x what is left; {:.2f} GiB towards the disk\n",
                   gib(written), static_cast<double>(written) / (outputs + work),
                   gib(after.write_bytes - before.write_bytes));

        const Timed again = timed_build(folder, inputs);
        print_build("cached rebuild", again);

        const double floor_first = write_floor(folder / "floor.bin", written);
        const double floor_rebuild = write_floor(folder / "floor.bin", outputs);
        fmt::print("floor, {:.2f} GiB in one file: {:.2f} s; first build / floor = {:.1f}\n", gib(written), floor_first,
                   first.total / floor_first);
        fmt::print("floor, {:.2f} GiB (the rebuild's outputs): {:.2f} s; rebuild / floor = {:.1f}\n", gib(outputs),
                   floor_rebuild, again.total / floor_rebuild);

        state.counters["first_s"] = first.total;
        state.counters["rebuild_s"] = again.total;
        state.counters["floor_s"] = floor_first;
        state.counters["peak_GiB"] = peak_rss_gib();
        if (!std::getenv("QRN_BENCH_KEEP")) fs::remove_all(folder);
    }
}

} // namespace

BENCHMARK(one_hour_build)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
