#include "qrn-audio/limiter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qrn {

namespace {

constexpr double FALLBACK_CEILING = 0.8912509381337456; // -1 dB
// 1 - e^(-1/2400): a release time constant of 50 ms.
constexpr double RELEASE = 0.000416579873166234;
// Ring buffers keyed by frame index modulo a power of two above the window.
constexpr std::size_t RING = 256;
static_assert(RING > LIMITER_WINDOW);

// The larger magnitude of the two samples; a NaN side gives way to the other.
double frame_peak(const StereoFrame& frame)
{
    return static_cast<double>(std::fmax(std::fabs(frame.left), std::fabs(frame.right)));
}

// Running minimum of the gains p over the window of LIMITER_WINDOW frames
// that starts at a frame: indices whose p values increase from front to back.
class WindowMinimum {
public:
    void push(std::size_t index, double gain)
    {
        while (size_ > 0 && gains_[at(back_index())] >= gain) --size_;
        indices_[(front_ + size_) % RING] = index;
        gains_[at(index)] = gain;
        ++size_;
    }
    // The minimum over the indices from `first` on that have been pushed.
    double minimum_from(std::size_t first)
    {
        while (indices_[front_] < first) {
            front_ = (front_ + 1) % RING;
            --size_;
        }
        return gains_[at(indices_[front_])];
    }

private:
    static std::size_t at(std::size_t index) { return index % RING; }
    std::size_t back_index() const { return indices_[(front_ + size_ - 1) % RING]; }

    std::array<std::size_t, RING> indices_{};
    std::array<double, RING> gains_{};
    std::size_t front_ = 0;
    std::size_t size_ = 0;
};

} // namespace

void limit_stereo(std::span<StereoFrame> frames, double ceiling_db)
{
    if (frames.empty()) return;
    const double ceiling = std::isfinite(ceiling_db) ? std::pow(10.0, ceiling_db / 20.0) : FALLBACK_CEILING;
    // p(i): the gain frame i needs on its own.
    const auto own_gain = [&](const StereoFrame& frame) {
        const double peak = frame_peak(frame);
        return peak > ceiling ? ceiling / peak : 1.0;
    };
    if (std::ranges::none_of(frames, [&](const StereoFrame& f) { return own_gain(f) < 1.0; })) return;

    // One forward pass. Frame k is changed only after p(k + 239) has been
    // read from the still untouched frames ahead of it, so the look-ahead
    // minimum q(k) and the moving average over q(k - 239 .. k) need no more
    // than a window of memory.
    const std::size_t n = frames.size();
    const auto ceiling_f32 = static_cast<float>(ceiling);
    WindowMinimum window;
    std::array<double, RING> recent_q{};
    double sum = 0.0;
    double gain = 1.0;
    for (std::size_t ahead = 0; ahead < n + LIMITER_WINDOW - 1; ++ahead) {
        if (ahead < n) window.push(ahead, own_gain(frames[ahead]));
        if (ahead < LIMITER_WINDOW - 1) continue;
        const std::size_t k = ahead - (LIMITER_WINDOW - 1);
        const double q = window.minimum_from(k);
        recent_q[k % RING] = q;
        sum += q;
        if (k >= LIMITER_WINDOW) sum -= recent_q[(k - LIMITER_WINDOW) % RING];
        const double average = sum / static_cast<double>(std::min(k + 1, LIMITER_WINDOW));
        gain = average < gain ? average : gain + (average - gain) * RELEASE;

        const auto g = static_cast<float>(gain);
        StereoFrame& frame = frames[k];
        frame.left = std::clamp(frame.left * g, -ceiling_f32, ceiling_f32);
        frame.right = std::clamp(frame.right * g, -ceiling_f32, ceiling_f32);
    }
}

} // namespace qrn
