#pragma once
// Writing the stems and the master: 2-channel 48 kHz WAV files with a
// 68-byte WAVE_FORMAT_EXTENSIBLE header. Each file is written under a
// temporary name beside it and renamed over the target once whole, so a
// failed write leaves the previous file as it was.

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"

#include <filesystem>
#include <span>

namespace qrn {

// 32-bit float samples, written as they are. Missing parent folders are
// created; an existing file is replaced; a link at the path is refused.
Result<void> write_wav_f32_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames);

// 24-bit samples: clamped to ±1.0 and scaled by 8388607 (NaN is written as 0).
// Otherwise as write_wav_f32_stereo.
Result<void> write_wav_i24_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames);

} // namespace qrn
