#include "qrn-audio/sound_length.hpp"

#include "qrn-audio/resampler.hpp"
#include "qrn-audio/stereo_frame.hpp"

#include <fmt/format.h>

namespace qrn {

std::uint64_t length_at_48k(std::uint64_t frames, std::uint32_t rate)
{
    return resampled_length(frames, rate, SAMPLE_RATE);
}

std::uint64_t frames_within_limit(std::uint32_t rate)
{
    // Just below (limit + 1/2) * rate / 48000, where rounding would pass the
    // limit; then settled against the rule itself, which computes in f64.
    const std::uint64_t twice_limit_up = 2 * MAX_TRACK_SAMPLES + 1;
    std::uint64_t frames = (twice_limit_up * rate + 2 * SAMPLE_RATE - 1) / (2 * SAMPLE_RATE) - 1;
    while (length_at_48k(frames + 1, rate) <= MAX_TRACK_SAMPLES) ++frames;
    while (frames > 0 && length_at_48k(frames, rate) > MAX_TRACK_SAMPLES) --frames;
    return frames;
}

std::string seconds_text(std::uint64_t samples_48k)
{
    const std::uint64_t hundredths = samples_48k / (SAMPLE_RATE / 100) + (samples_48k % (SAMPLE_RATE / 100) != 0);
    return fmt::format("{}.{:02}", hundredths / 100, hundredths % 100);
}

} // namespace qrn
