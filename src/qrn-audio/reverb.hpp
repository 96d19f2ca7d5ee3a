#pragma once
// Late reverberation and the measuring signal of the voice processor.
//
// The reverberation is a synthetic two-channel impulse response (low-passed
// Gaussian noise under an exponential decay of about 60 dB over the
// reverberation time, after a silent pre-delay), made once per reverberation
// time and pre-delay and convolved with a line's frames. A compensation gain,
// measured by passing a fixed test signal through the same reverberation,
// gives the line back the loudness it had before.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qrn-audio/biquad.hpp"
#include "qrn-audio/poison_mutex.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"

namespace qrn {

inline constexpr std::uint64_t CALIBRATION_SEED = 1545698077;
inline constexpr std::size_t CALIBRATION_LENGTH = 240'000; // 5 s at 48 kHz
inline constexpr double CALIBRATION_LUFS = -23.0;
inline constexpr std::size_t COMPENSATION_CACHE_LIMIT = 1024;
// The largest wet ratio a line's reverberation may have.
inline constexpr double MAX_REVERB_WET = 0.9;

// Band limits of the calibration noise: cookbook high-pass at 100 Hz and
// low-pass at 8 kHz, Q = 1/sqrt(2), for 48 kHz.
inline constexpr BiquadCoeffs CALIBRATION_HIGHPASS{0.9907866979404267, -1.9815733958808535, 0.9907866979404267,
                                                   -1.981488509144573, 0.9816582826171341};
inline constexpr BiquadCoeffs CALIBRATION_LOWPASS{0.15505102572168217, 0.31010205144336433, 0.15505102572168217,
                                                  -0.6202041028867289, 0.24040820577345756};

// P zero samples followed by n decay samples per channel.
struct ReverbIr {
    std::vector<float> left;
    std::vector<float> right;
};

// Impulse responses by (reverberation time rounded to 0.1 ms, pre-delay in
// samples). Never emptied: a run meets few rooms.
class IrCache {
public:
    explicit IrCache(std::uint32_t sample_rate) : sample_rate_(sample_rate) {}
    std::uint32_t sample_rate() const { return sample_rate_; }
    // Number of responses held (0 when the cache is poisoned).
    std::size_t size();

private:
    friend Result<std::shared_ptr<const ReverbIr>> late_reverb_ir(IrCache&, double, std::uint64_t);
    using Key = std::pair<double, std::uint64_t>;
    PoisonMutex<std::map<Key, std::shared_ptr<const ReverbIr>>> responses_;
    std::uint32_t sample_rate_;
};

struct CompensationKey {
    double q;                      // reverberation time in s, rounded to 1e-4
    std::uint64_t pre_delay;       // samples
    std::uint32_t wet_hundredths;  // 0 to 90
    std::uint32_t distance_halves; // speaker distance in half metres, 0 to 100

    friend auto operator<=>(const CompensationKey&, const CompensationKey&) = default;
};

// Compensation gains by key, each computed once; a failure is kept as its
// text and repeated for the key. Emptied when full and a new key comes.
class CompensationCache {
public:
    using Compute = std::function<Result<float>()>;

    // The key's gain: computed by `compute` on first use (outside the lock;
    // other callers of the same key wait for it), then taken from the cache.
    Result<float> get_or_compute(const CompensationKey& key, const Compute& compute);
    // Number of keys held (0 when the cache is poisoned).
    std::size_t size();

private:
    struct Cell {
        std::once_flag once;
        std::variant<std::monostate, float, std::string> value;
    };
    PoisonMutex<std::map<CompensationKey, std::shared_ptr<Cell>>> cells_;
};

// The seed of a response's noise: the integer part of 10000 q in f64, so not
// always round(10000 q) (q = 0.051 gives 509).
std::uint64_t reverb_seed(double q);

// The response for `rt60` (rounded to 0.1 ms) after `pre_delay` silent samples.
Result<std::shared_ptr<const ReverbIr>> late_reverb_ir(IrCache& cache, double rt60, std::uint64_t pre_delay);

// Mixes the reverberation into the frames in place: each sample becomes
// dry × (1 − wet) + reverberated × (wet × 0.18). Nothing happens for no
// frames or wet 0; wet must lie in [0, 0.9]. The tail beyond the last frame
// is dropped: callers leave room for it.
Result<void> convolve_reverb(IrCache& cache, std::span<StereoFrame> frames, double rt60, std::uint64_t pre_delay,
                             float wet);

// The gain that gives a signal its loudness back after the key's
// reverberation, measured on the calibration signal at the key's distance.
Result<float> reverb_loudness_compensation(IrCache& ir_cache, double air_absorption_coeff,
                                           const CompensationKey& key);
// The same through the compensation cache.
Result<float> cached_compensation_gain(CompensationCache& cache, IrCache& ir_cache, double air_absorption_coeff,
                                       const CompensationKey& key);

// Cut-off of the air-absorption low-pass at `distance` metres.
double air_absorption_cutoff(double distance, std::uint32_t sample_rate, double coeff);

// The air-absorption low-pass one sample at a time, from a zero state.
class AirAbsorption {
public:
    AirAbsorption(double distance, std::uint32_t sample_rate, double coeff);
    float step(float x)
    {
        if (!active_) return x;
        y_ = y_ + a_ * (x - y_);
        return y_;
    }

private:
    bool active_ = false;
    float a_ = 1.0f;
    float y_ = 0.0f;
};

// One-pole low-pass for the air along `distance` metres; a copy when
// `coeff` is 0 or less.
std::vector<float> air_absorption_lowpass(std::span<const float> samples, double distance,
                                          std::uint32_t sample_rate, double coeff);

// CALIBRATION_LENGTH samples of band-limited pink noise at −23 LUFS,
// the same for the same seed.
std::vector<float> calibration_signal(std::uint64_t seed);
// calibration_signal(CALIBRATION_SEED), made once for the whole run.
const std::vector<float>& standard_calibration_signal();

// Each sample on both channels, followed by `silent` silent frames.
std::vector<StereoFrame> stereo_calibration_frames(std::span<const float> mono, std::uint64_t silent);
// Channel 0 (left) or 1 (right) of the frames.
std::vector<float> extract_stereo_channel(std::span<const StereoFrame> frames, int channel);

} // namespace qrn
