// limit_stereo over a one-hour master whose peaks go over the ceiling.

#include "qrn-audio/limiter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_limit_one_hour_master(benchmark::State& state)
{
    // 172,800,000 frames is 3600 s at 48,000 frames per second.
    const std::size_t n = 172'800'000;
    std::vector<qrn::StereoFrame> master(n);
    for (auto _ : state) {
        // The signal is refilled untimed on every pass, so each timed call gets the same input.
        // The left channel peaks at 1.4, well over a -1 dB ceiling (about 0.89).
        state.PauseTiming();
        for (std::size_t i = 0; i < n; ++i) {
            const float v = 1.4f * std::sin(0.013f * static_cast<float>(i % 1'000'000));
            master[i] = {v, -0.7f * v};
        }
        state.ResumeTiming();
        qrn::limit_stereo(master, -1.0);
        benchmark::DoNotOptimize(master.data());
    }
    // This reports 3600 s of audio per iteration as a rate, which gives how many times faster than
    // real time the limiter runs.
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_limit_one_hour_master)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
