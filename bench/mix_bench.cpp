// The mix of a one-hour project: 720 placed lines of 4.8 s, BGM started,
// crossfaded, stopped and restarted, and 100 sound effects. The cues' files
// are decoded first (load_mix_sounds), then mixed (mix_tracks); each part is
// timed. Reports the process's peak resident memory against the four stereo
// tracks it returns.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "peak_memory.hpp"

#include "../tests/support/temp_dir.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-export/mix.hpp"
#include "qrn-export/mix_sounds.hpp"
#include "qrn-export/wavio.hpp"

namespace {

// The right channel is the left scaled by 0.8.
std::vector<qrn::StereoFrame> tone(std::size_t frames, double hz, float level)
{
    std::vector<qrn::StereoFrame> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
        out[i] = {v, 0.8f * v};
    }
    return out;
}

// An empty string means the write failed; the caller checks for that before building cues.
std::string write_file(const std::filesystem::path& path, std::size_t frames, double hz)
{
    if (!qrn::write_wav_f32_stereo(path, tone(frames, hz, 0.5f))) return {};
    return qrn::path_to_utf8(path);
}

void BM_MixOneHourProject(benchmark::State& state)
{
    // One minute is 2,880,000 frames at 48 kHz.
    constexpr std::int64_t kMinute = 60 * 48000;
    constexpr std::size_t kLines = 720;
    // 4.8 s at 48 kHz is 230,400 frames; with a line every 5 s this leaves 9,600 frames of silence
    // between lines.
    constexpr std::size_t kLineFrames = 230'400; // 4.8 s, every 5 s
    const qrn::testing::TempDir dir;
    const std::string bgm_a = write_file(dir / "a.wav", 3 * kMinute, 110.0);
    const std::string bgm_b = write_file(dir / "b.wav", 2 * kMinute, 165.0);
    const std::string se = write_file(dir / "se.wav", 48000, 880.0);
    if (bgm_a.empty() || bgm_b.empty() || se.empty()) {
        state.SkipWithError("cannot write the sound files");
        return;
    }
    std::vector<qrn::PlacedEvent> cues{qrn::PlacedEvent::BgmStart{bgm_a, 0}, qrn::PlacedEvent::BgmStart{bgm_b, 20 * kMinute},
                                    qrn::PlacedEvent::BgmStop{40 * kMinute}, qrn::PlacedEvent::BgmStart{bgm_a, 45 * kMinute}};
    // Effects fall every 35 s plus 12,000 frames (0.25 s); the hundredth starts at 3465.25 s,
    // inside the one-hour end.
    for (std::int64_t i = 0; i < 100; ++i) cues.push_back(qrn::PlacedEvent::Se{se, i * 35 * 48000 + 12000, -6.0});

    double frames = 0;
    double peak = 0;
    double decode_s = 0;
    double mix_s = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        // The input is rebuilt untimed on every pass because mix_tracks takes it by move. The 720
        // tones of 230,400 frames each make up most of that work.
        qrn::MixInput input;
        for (std::size_t i = 0; i < kLines; ++i)
            input.lines.push_back({static_cast<std::int64_t>(i) * 5 * 48000, tone(kLineFrames, 200.0 + i % 50, 0.4f)});
        input.events = cues;
        input.bgm = qrn::BgmConfig{};
        // The end is 720 × 5 × 48,000 = 172,800,000 frames, exactly one hour.
        input.end = static_cast<std::int64_t>(kLines) * 5 * 48000;
        input.master_ceiling_db = -1.0;
        state.ResumeTiming();

        // Decoding and mixing are timed separately with their own clock, and both also fall within
        // the benchmark's timed region.
        const auto start = Clock::now();
        input.sounds = qrn::load_mix_sounds(cues);
        const auto decoded = Clock::now();
        auto mixed = qrn::mix_tracks(std::move(input));
        const auto done = Clock::now();
        decode_s = std::chrono::duration<double>(decoded - start).count();
        mix_s = std::chrono::duration<double>(done - decoded).count();
        if (!mixed) {
            state.SkipWithError(mixed.error().to_string().c_str());
            return;
        }
        // This is the process's peak so far, so it also covers the line tones built while timing
        // was paused.
        peak = qrn::bench::peak_rss_bytes();
        frames = static_cast<double>(mixed->master.size());
        benchmark::DoNotOptimize(mixed->master.data());
    }
    // This takes each of the four returned tracks to be as long as master; peak_over_tracks then
    // shows how far peak memory goes beyond holding them.
    const double four_tracks = 4.0 * frames * sizeof(qrn::StereoFrame);
    state.counters["frames"] = frames;
    state.counters["four_tracks_GB"] = four_tracks / 1e9;
    state.counters["peak_rss_GB"] = peak / 1e9;
    state.counters["peak_over_tracks"] = peak / four_tracks;
    state.counters["decode_s"] = decode_s;
    state.counters["mix_s"] = mix_s;
}
BENCHMARK(BM_MixOneHourProject)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
