#pragma once
// The one way sound files are decoded: WAV by our reader, FLAC by libFLAC,
// both seen through the same header facts and the same stream of samples.
// Takes, sound effects and music all come in through here.

#include "qrn-audio/flac_reader.hpp"
#include "qrn-audio/wav_reader.hpp"
#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <variant>

namespace qrn {

enum class SoundCodec { Wav, Flac };

// ".flac" in any case selects FLAC, any other name (or none) WAV; the
// content is not sniffed.
SoundCodec codec_by_extension(const std::filesystem::path& path);

struct SoundFormat {
    SoundCodec codec = SoundCodec::Wav;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    SampleKind kind = SampleKind::Int;
    // The samples' layout is one the decoder can read.
    bool decodable = false;
    // Whole frames the file is known to hold: a WAV header's count, checked
    // against the file's size. 0 for FLAC, whose count is a claim until decoded.
    std::uint64_t backed_frames = 0;
    // Whole frames the header declares: the WAV count, or FLAC's claim (0
    // when its encoder did not know).
    std::uint64_t declared_frames = 0;
};

class SoundDecoder {
public:
    // Opens the file and reads its header. Errors: NotFound when no readable
    // file is there, Io, Truncated, Format.
    static Result<SoundDecoder> open(const std::filesystem::path& path, SoundCodec codec);
    // The same over bytes already read, which must outlive the decoder.
    static Result<SoundDecoder> open_bytes(std::string_view bytes, SoundCodec codec);

    const SoundFormat& format() const { return format_; }

    // Every whole frame once, in pieces of interleaved f32 samples at full
    // scale ±1 (integers divided by 2^(bits-1), floats as they are). A file
    // of more than `max_frames` frames is read no further than that: the read
    // stops with a Cancelled error (a WAV file, whose header gives its
    // count, before its first sample).
    Result<void> read(const std::function<void(std::span<const float>)>& sink,
                      std::uint64_t max_frames = UINT64_MAX);

private:
    static Result<SoundDecoder> open_input(Result<InputFile> input, SoundCodec codec);

    SoundDecoder(std::variant<WavReader, FlacReader> reader, SoundFormat format)
        : reader_(std::move(reader)), format_(format)
    {
    }

    std::variant<WavReader, FlacReader> reader_;
    SoundFormat format_;
};

// Every whole frame as on_frame(left, right): a mono file gives the same
// value on both sides, channels past the second are dropped.
template <class OnFrame>
Result<void> read_frames(SoundDecoder& decoder, OnFrame&& on_frame, std::uint64_t max_frames = UINT64_MAX)
{
    const std::size_t channels = decoder.format().channels;
    return decoder.read(
        [&](std::span<const float> piece) {
            for (std::size_t i = 0; i + channels <= piece.size(); i += channels)
                on_frame(piece[i], channels >= 2 ? piece[i + 1] : piece[i]);
        },
        max_frames);
}

} // namespace qrn
