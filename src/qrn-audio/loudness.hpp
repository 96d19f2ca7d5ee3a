#pragma once
// Integrated loudness after ITU-R BS.1770-4 (K-weighting, 400 ms blocks every
// 100 ms, absolute gate -70 LUFS, relative gate -10 LU), at 48 kHz.

#include "qrn-audio/stereo_frame.hpp"

#include <optional>
#include <span>

namespace qrn {

// LUFS of a mono signal; nothing when it cannot be measured (empty, silent,
// or every block below the gates). Signals shorter than one 400 ms block are
// measured ungated over all their samples.
std::optional<double> loudness_mono(std::span<const float> samples);

// LUFS of a stereo signal, both channel weights 1.0: a mono signal copied to
// both sides reads about 3.01 dB louder than loudness_mono of it.
std::optional<double> loudness_stereo(std::span<const StereoFrame> frames);

} // namespace qrn
