#pragma once
// Sound effects and background music: WAV files of any common layout read
// as 48 kHz stereo, and the lengths their headers give. A file loaded as an
// asset is opened once; its header facts and its frames come from that one
// read.

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qrn {

// The whole file as stereo frames at SAMPLE_RATE: mono is copied to both
// sides, channels past the second are dropped, other rates are resampled.
// A file with no frames (before or after resampling) is "空の音声ファイル".
Result<std::vector<StereoFrame>> read_wav_stereo_48k(const std::filesystem::path& path);

// What read_wav_stereo_48k reads, handed to `sink` in pieces as it is read,
// with the same errors: a file at 48 kHz is never held whole (one at
// another rate is converted whole first). The pieces come before an error
// found at the end (no frames, NaN), so the caller drops what it made of
// them when the call fails.
Result<void> stream_wav_stereo_48k(const std::filesystem::path& path,
                                   const std::function<void(std::span<const StereoFrame>)>& sink);

// The file's length in 48 kHz frames, from its header alone.
Result<std::uint64_t> wav_length_48k(const std::filesystem::path& path);

// One SE or BGM file, opened and decoded once.
struct SoundAsset {
    // What wav_length_48k says of the file.
    Result<std::uint64_t> length_48k;
    // The header's own length in seconds (whole frames / rate); none when the
    // header cannot be read or its rate is 0.
    std::optional<double> seconds;
    // What read_wav_stereo_48k says of the file. A file that would pass the
    // decode limit is not decoded: an error stands here instead.
    Result<std::vector<StereoFrame>> frames;
};

// Reads the header, then the frames unless the length they would have at
// 48 kHz (the resampler's, which rounds) is above `decode_limit`. Running out
// of memory is an Internal error in `frames`.
SoundAsset load_sound_asset(const std::filesystem::path& path, std::uint64_t decode_limit);

} // namespace qrn
