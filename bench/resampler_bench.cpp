// resample_mono of one hour of 44,100 Hz audio to 48 kHz.

#include "qrn-audio/resampler.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_resample_one_hour_from_44100(benchmark::State& state)
{
    const std::size_t n = 3600ull * 44100;
    std::vector<float> input(n);
    // The index wraps at 2,000,000, below 2^24, so every phase argument is an exact float and the
    // tone keeps its shape as i climbs towards 158,760,000.
    for (std::size_t i = 0; i < n; ++i) input[i] = 0.3f * std::sin(0.0311f * static_cast<float>(i % 2'000'000));
    for (auto _ : state) {
        auto out = qrn::resample_mono(input, 44100, 48000);
        if (!out || out->size() != 3600ull * 48000) state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out);
    }
    // kIsRate divides by elapsed seconds: two iterations taking 10 s give 7,200 / 10 = 720 times
    // real time.
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_resample_one_hour_from_44100)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
