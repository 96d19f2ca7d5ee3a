// The lag search of the alignment check: one cross-correlation by real FFTs
// instead of a direct sum over every lag.

#include "qrn-video/audio_check.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "qrn-audio/fft_plan.hpp"

namespace qrn {

namespace {

// The spectrum of `samples` zero-padded to `size`.
std::vector<kiss_fft_cpx> spectrum(const FftrPlan& forward, std::span<const float> samples, std::size_t size)
{
    std::vector<float> padded(size, 0.0f);
    std::ranges::copy(samples.first(std::min(samples.size(), size)), padded.begin());
    std::vector<kiss_fft_cpx> bins(size / 2 + 1);
    kiss_fftr(forward.get(), padded.data(), bins.data());
    return bins;
}

} // namespace

std::int64_t stretch_lag(std::span<const float> window, std::span<const float> stretch, std::size_t max_lag)
{
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(window.size() + 2 * max_lag, 2));
    const FftrPlan forward = make_fftr_plan(size, false);
    std::vector<kiss_fft_cpx> a = spectrum(forward, window, size);
    const std::vector<kiss_fft_cpx> b = spectrum(forward, stretch, size);
    // conj(A) × B, in place of A.
    for (std::size_t k = 0; k < a.size(); ++k) {
        const float re = a[k].r * b[k].r + a[k].i * b[k].i;
        const float im = a[k].r * b[k].i - a[k].i * b[k].r;
        a[k] = {re, im};
    }
    std::vector<float> correlation(size);
    kiss_fftri(make_fftr_plan(size, true).get(), a.data(), correlation.data());

    // The first strict maximum wins; NaN never does.
    std::size_t best = max_lag;
    float best_value = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i <= 2 * max_lag; ++i) {
        if (correlation[i] > best_value) {
            best_value = correlation[i];
            best = i;
        }
    }
    return static_cast<std::int64_t>(best) - static_cast<std::int64_t>(max_lag);
}

} // namespace qrn
