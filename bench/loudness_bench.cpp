// Integrated loudness of one hour of 48 kHz audio: ours and libebur128 on the
// same samples, side by side.

#include "qrn-audio/loudness.hpp"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// That is 3600 s of mono audio at 48,000 samples per second.
constexpr std::size_t ONE_HOUR = 172'800'000;

// Speech-like material: tones whose level moves every few seconds, over noise.
const std::vector<float>& hour_of_audio()
{
    // The audio is built once and shared by both benchmarks; it is fetched before their timed
    // loops, so generating it is never timed.
    static const std::vector<float> samples = [] {
        std::vector<float> out(ONE_HOUR);
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // A linear congruential step; its output, read as a signed 32-bit value, scales to
            // noise within ±0.01.
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) * (0.01f / 2147483648.0f);
            // The level steps through 0.05, 0.25, 0.45, 0.65 and 0.85, changing every 150,000
            // samples (3.125 s at 48 kHz).
            const float level = 0.05f + 0.2f * static_cast<float>((i / 150'000) % 5);
            // The sine's phase restarts every 1,000,000 samples.
            out[i] = level * std::sin(0.0573f * static_cast<float>(i % 1'000'000)) + noise;
        }
        return out;
    }();
    return samples;
}

void BM_loudness_mono_one_hour(benchmark::State& state)
{
    const auto& samples = hour_of_audio();
    for (auto _ : state) {
        auto loudness = qrn::loudness_mono(samples);
        benchmark::DoNotOptimize(loudness);
        // The counter reads NAN when loudness_mono returns no value.
        state.counters["LUFS"] = loudness.value_or(NAN);
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_libebur128_mono_one_hour(benchmark::State& state)
{
    const auto& samples = hour_of_audio();
    for (auto _ : state) {
        // The meter is created and destroyed inside the timed loop, so its setup counts, just as
        // any setup inside loudness_mono does.
        ebur128_state* meter = ebur128_init(1, 48000, EBUR128_MODE_I);
        ebur128_add_frames_float(meter, samples.data(), samples.size());
        double loudness = NAN;
        ebur128_loudness_global(meter, &loudness);
        ebur128_destroy(&meter);
        benchmark::DoNotOptimize(loudness);
        state.counters["LUFS"] = loudness;
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_loudness_mono_one_hour)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libebur128_mono_one_hour)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
