#pragma once
// The one-hour limit on the sounds the tool takes in, applied to the length a
// sound will have at 48 kHz, which its header tells before any sample is
// decoded.

#include <cstdint>
#include <string>

namespace qrn {

// The length at SAMPLE_RATE of `frames` frames at `rate` (not 0), by the
// resampler's length rule.
std::uint64_t length_at_48k(std::uint64_t frames, std::uint32_t rate);

// The most frames at `rate` (not 0) whose length at 48 kHz is within
// MAX_TRACK_SAMPLES.
std::uint64_t frames_within_limit(std::uint32_t rate);

// A length at 48 kHz in seconds as messages write it ("3600.01"): two
// decimals rounded up, so that a length past the limit never reads as the
// limit itself.
std::string seconds_text(std::uint64_t samples_48k);

} // namespace qrn
