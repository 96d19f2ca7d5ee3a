#include "qrn-audio/loudness.hpp"

#include "qrn-audio/biquad.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qrn {

namespace {

constexpr std::size_t GATE_BLOCK = 19200; // 400 ms
constexpr std::size_t GATE_STEP = 4800;   // 100 ms: blocks overlap by three quarters
constexpr std::size_t STEPS_PER_BLOCK = GATE_BLOCK / GATE_STEP;
constexpr double ABSOLUTE_GATE = -70.0;
constexpr double RELATIVE_GATE = -10.0;
constexpr double LOUDNESS_OFFSET = -0.691;

// BS.1770-4 K-weighting at 48 kHz: the high shelf, then the high-pass.
struct KWeighting {
    Biquad shelf{{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585}};
    Biquad highpass{{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};

    double operator()(float x) { return highpass.step(shelf.step(static_cast<double>(x))); }
};

double block_loudness(double mean_power)
{
    return LOUDNESS_OFFSET + 10.0 * std::log10(mean_power);
}

std::optional<double> finite_or_none(double loudness)
{
    if (!std::isfinite(loudness)) return std::nullopt;
    return loudness;
}

// The gated loudness over n per-sample powers, given as the sums of their
// consecutive 100 ms steps (the 400 ms blocks are four steps each).
std::optional<double> gated_loudness(const std::vector<double>& step_sums)
{
    const std::size_t blocks = step_sums.size() - (STEPS_PER_BLOCK - 1);
    std::vector<double> powers(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        const double sum = step_sums[k] + step_sums[k + 1] + step_sums[k + 2] + step_sums[k + 3];
        powers[k] = sum / static_cast<double>(GATE_BLOCK);
    }

    double passed_sum = 0.0;
    std::size_t passed = 0;
    for (double power : powers) {
        if (block_loudness(power) > ABSOLUTE_GATE) {
            passed_sum += power;
            ++passed;
        }
    }
    if (passed == 0) return std::nullopt;
    const double relative = block_loudness(passed_sum / static_cast<double>(passed)) + RELATIVE_GATE;

    double gated_sum = 0.0;
    std::size_t gated = 0;
    for (double power : powers) {
        const double loudness = block_loudness(power);
        if (loudness > ABSOLUTE_GATE && loudness > relative) {
            gated_sum += power;
            ++gated;
        }
    }
    if (gated == 0) return std::nullopt;
    return finite_or_none(block_loudness(gated_sum / static_cast<double>(gated)));
}

// Measures n frames whose K-weighted power at index i is `power(i)`, called
// once per index in order. Past the last whole 100 ms step no block can
// form, so those samples are only needed when the signal is too short to gate.
template <class Power>
std::optional<double> measure(std::size_t n, Power&& power)
{
    if (n == 0) return std::nullopt;
    if (n < GATE_BLOCK) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += power(i);
        return finite_or_none(block_loudness(sum / static_cast<double>(n)));
    }
    std::vector<double> step_sums(n / GATE_STEP);
    std::size_t i = 0;
    for (double& step : step_sums) {
        double sum = 0.0;
        for (const std::size_t end = i + GATE_STEP; i < end; ++i) sum += power(i);
        step = sum;
    }
    return gated_loudness(step_sums);
}

} // namespace

std::optional<double> loudness_mono(std::span<const float> samples)
{
    KWeighting filter;
    return measure(samples.size(), [&](std::size_t i) {
        const double y = filter(samples[i]);
        return y * y;
    });
}

std::optional<double> loudness_stereo(std::span<const StereoFrame> frames)
{
    KWeighting left;
    KWeighting right;
    return measure(frames.size(), [&](std::size_t i) {
        const double l = left(frames[i].left);
        const double r = right(frames[i].right);
        return l * l + r * r;
    });
}

} // namespace qrn
