#pragma once
// FLAC streams decoded by libFLAC from our own file reads, so that a read
// failure, a cut-off file and a corrupt stream stay apart.

#include "qrn-audio/input_file.hpp"
#include "qrn-base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace qrn {

struct FlacInfo {
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint64_t total_samples = 0; // per channel; 0 when the encoder did not know
};

class FlacReader {
public:
    // Opens the file and decodes its metadata up to the first audio frame.
    // Errors are the file's (NotFound, Io), Truncated, or Format.
    static Result<FlacReader> open(const std::filesystem::path& path);
    // The same over a file already opened, or bytes in memory.
    static Result<FlacReader> open(InputFile file);

    FlacReader(FlacReader&&) noexcept;
    FlacReader& operator=(FlacReader&&) noexcept;
    ~FlacReader();

    const FlacInfo& info() const;

    // Decodes every frame, handing them to `sink` as interleaved f32 samples
    // divided by 2^(bits-1). A stream that stops short of its announced
    // length, or ends inside a frame, is a Truncated error. Decoding stops
    // with a Cancelled error before the block that would carry the stream
    // past `max_frames` frames.
    Result<void> read(const std::function<void(std::span<const float>)>& sink,
                      std::uint64_t max_frames = UINT64_MAX);

    struct State;

private:
    explicit FlacReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace qrn
