// The voice processor over one hour of line audio: 720 lines of 5 s by four
// speakers at different places in the default room.

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "qrn-audio/processor.hpp"

namespace {

std::vector<float> speech_like(std::size_t n, unsigned line)
{
    std::vector<float> out(n);
    const double f = 140.0 + 15.0 * (line % 7);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double syllables = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4.0 * t);
        out[i] = static_cast<float>(0.3 * syllables *
                                    (std::sin(2 * std::numbers::pi * f * t) + 0.3 * std::sin(2 * std::numbers::pi * 3 * f * t)));
    }
    return out;
}

qrn::CastDef cast(double pan, double distance, double volume, std::optional<double> height, double height_offset)
{
    qrn::CastDef c;
    c.pan = pan;
    c.distance = distance;
    c.volume = volume;
    c.height = height;
    c.height_offset = height_offset;
    return c;
}

void BM_ProcessOneHourIn720Lines(benchmark::State& state)
{
    constexpr std::size_t kLines = 720;
    constexpr std::size_t kLineSamples = 5 * 48000;
    std::vector<std::vector<float>> lines;
    // Only eight buffers of 240,000 samples are made, and the 720 lines reuse them in turn.
    for (unsigned i = 0; i < 8; ++i) lines.push_back(speech_like(kLineSamples, i));
    // These are four placements: the third has an explicit height of 1.6, and the fourth a height
    // offset of 0.2.
    const qrn::CastDef casts[] = {cast(-30.0, 1.0, 1.0, {}, 0.0), cast(25.0, 1.5, 0.9, {}, 0.0),
                                  cast(0.0, 2.5, 1.1, 1.6, 0.0), cast(60.0, 3.0, 1.0, {}, 0.2)};
    // The processor is built once, outside the timed loop, and every line reuses it.
    auto built = qrn::build_voice_processor(qrn::AudioConfig{});
    if (!built) {
        state.SkipWithError(built.error().to_string().c_str());
        return;
    }
    qrn::VoiceProcessor& processor = **built;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLines; ++i) {
            auto out = qrn::process_voice(processor, lines[i % lines.size()], casts[i % 4], qrn::RoomSettings{});
            if (!out) {
                state.SkipWithError(out.error().to_string().c_str());
                return;
            }
            frames += out->size();
            benchmark::DoNotOptimize(out->data());
        }
    }
    // 720 × 240,000 / 48,000 = 3,600 s, the hour of input.
    state.counters["audio_s"] = static_cast<double>(kLines * kLineSamples) / 48000.0;
    state.counters["out_frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_ProcessOneHourIn720Lines)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
