#pragma once
// The audio files of the work cache: one channel, 48 kHz, 32-bit IEEE float,
// a plain 16-byte format chunk. The writer goes through the user-file writer;
// the decoder reads back exactly this layout and nothing else, since the
// cache only ever reads files it wrote itself.

#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace qrn {

inline constexpr std::uint32_t CACHE_SAMPLE_RATE = 48000;
// The largest such file: the RIFF sizes are 32-bit.
inline constexpr std::uint64_t MAX_CACHE_WAV_BYTES = 0xFFFFFFFFull + 8;

// Replaces `path` with a mono 48 kHz f32 WAV of the samples.
Result<void> write_wav_mono48k(const std::filesystem::path& path, std::span<const float> samples);

// The samples of a mono 48 kHz f32 WAV held in memory.
Result<std::vector<float>> decode_wav_mono48k(std::string_view bytes);

} // namespace qrn
