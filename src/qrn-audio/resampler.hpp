#pragma once
// The tool's one sample-rate converter.

#include "qrn-base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qrn {

// The converter takes its input in pieces of this many samples.
inline constexpr std::size_t RESAMPLER_CHUNK = 1024;

// How many samples `count` samples at `from_rate` become at `to_rate`:
// round(count * to / from) in f64, halves away from zero, saturating.
std::uint64_t resampled_length(std::uint64_t count, std::uint32_t from_rate, std::uint32_t to_rate);

// Converts mono samples from `from_rate` to `to_rate` (both non-zero).
// The result is exactly resampled_length samples long and aligned with the
// input: its first sample is the converted first input sample. Equal rates or
// no input give a plain copy. The error is the converter's own, or a refusal
// of an output longer than MAX_TRACK_SAMPLES.
Result<std::vector<float>> resample_mono(std::span<const float> samples, std::uint32_t from_rate,
                                         std::uint32_t to_rate);

} // namespace qrn
