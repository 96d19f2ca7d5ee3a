#pragma once
// Our RIFF/WAVE reader: PCM, IEEE float and WAVE_FORMAT_EXTENSIBLE files of
// any channel count and rate. The header is checked against the file's real
// size before any sample is read, so a cut-off file is an error, never zeros.

#include "qrn-audio/input_file.hpp"
#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace qrn {

enum class SampleKind { Int, Float };

// The refusal of a header without channels by every reader but the one of
// engine output, which judges that itself.
inline constexpr const char* WAV_NO_CHANNELS_MESSAGE = "WAV のチャンネル数が 0 です";

struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // Valid bits of a sample (the extensible header's, else the fmt chunk's).
    std::uint16_t bits_per_sample = 0;
    // Bytes each sample takes in the data (block align / channels).
    std::uint16_t container_bytes = 0;
    SampleKind kind = SampleKind::Int;
    // Size of the data chunk; the file is known to hold all of it.
    std::uint64_t data_bytes = 0;

    std::uint64_t total_samples() const { return container_bytes == 0 ? 0 : data_bytes / container_bytes; }
    // Whole frames; a trailing incomplete frame does not count.
    std::uint64_t frames() const { return channels == 0 ? 0 : total_samples() / channels; }
    // At least one channel of integer samples of 1 to 32 valid bits in 1 to
    // 4 bytes, or of 32-bit floats.
    bool decodable() const;
};

class WavReader {
public:
    // Opens the file and reads its header up to the start of the samples.
    // Errors are the file's (NotFound, Io), Truncated, or Format. A header
    // of no channels is read (it holds no frames), for its caller to judge.
    static Result<WavReader> open(const std::filesystem::path& path);
    // The same over a file already opened, or bytes in memory.
    static Result<WavReader> open(InputFile file);

    const WavFormat& format() const { return format_; }

    // Reads every whole frame once, handing them to `sink` in pieces of
    // interleaved f32 samples: integers divided by 2^(bits-1) (8-bit samples
    // centred on zero first), floats as they are.
    Result<void> read(const std::function<void(std::span<const float>)>& sink);

private:
    WavReader(InputFile file, WavFormat format) : file_(std::move(file)), format_(format) {}

    InputFile file_;
    WavFormat format_;
};

} // namespace qrn
