#pragma once
// Look-ahead peak limiter for the master: frame k of the output belongs to
// frame k of the input (no delay), and no sample ends above the ceiling.

#include "qrn-audio/stereo_frame.hpp"

#include <cstddef>
#include <span>

namespace qrn {

// Look-ahead and moving-average length in frames (5 ms).
inline constexpr std::size_t LIMITER_WINDOW = 240;

// Limits the frames in place under `ceiling_db` (a non-finite ceiling means
// -1 dB). Frames that never exceed the ceiling are left bit for bit as they
// are. Uses a fixed amount of extra memory, whatever the length.
void limit_stereo(std::span<StereoFrame> frames, double ceiling_db);

} // namespace qrn
