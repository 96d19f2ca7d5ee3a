#pragma once
// WAV files of the mix: reading any common layout as 48 kHz stereo, measuring
// a file's length from its header, and writing the stems and the master.

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace qrn {

// The whole file as stereo frames at SAMPLE_RATE: mono is copied to both
// sides, channels past the second are dropped, other rates are resampled.
// A file with no frames (before or after resampling) is "空の音声ファイル".
Result<std::vector<StereoFrame>> read_wav_stereo_48k(const std::filesystem::path& path);

// The file's length in 48 kHz frames, from its header alone.
Result<std::uint64_t> wav_length_48k(const std::filesystem::path& path);

// 2-channel 48 kHz 32-bit float WAV; values are written as they are.
// Missing parent folders are created; an existing file is replaced.
Result<void> write_wav_f32_stereo(const std::filesystem::path& path,
                                  std::span<const StereoFrame> frames);

// 2-channel 48 kHz 24-bit WAV; samples clamped to ±1.0 and scaled by 8388607
// (NaN is written as 0). Missing parent folders are created.
Result<void> write_wav_i24_stereo(const std::filesystem::path& path,
                                  std::span<const StereoFrame> frames);

} // namespace qrn
