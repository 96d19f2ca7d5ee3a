#pragma once
// FLAC files for tests, encoded by libFLAC itself, and a way to rewrite the
// STREAMINFO fields of the result afterwards.

#include <FLAC/stream_encoder.h>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qrn::test {

// Encodes interleaved integer samples; false when libFLAC refuses.
inline bool write_flac(const std::filesystem::path& path, const std::vector<std::int32_t>& interleaved,
                       unsigned channels, unsigned bits, unsigned rate)
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) return false;
    bool ok = FLAC__stream_encoder_set_channels(encoder, channels) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, bits) &&
              FLAC__stream_encoder_set_sample_rate(encoder, rate) &&
              FLAC__stream_encoder_set_compression_level(encoder, 5) &&
              FLAC__stream_encoder_set_blocksize(encoder, 1024);
    ok = ok && FLAC__stream_encoder_init_file(encoder, path.string().c_str(), nullptr, nullptr) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(),
                                                         static_cast<unsigned>(interleaved.size() / channels));
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    return ok;
}

// STREAMINFO as written right after "fLaC": 64 bits holding the rate (20),
// channels - 1 (3), bits - 1 (5) and the total sample count (36).
struct StreamInfoFields {
    std::uint32_t rate;
    std::uint32_t channels;
    std::uint32_t bits;
    std::uint64_t total;
};

constexpr std::size_t STREAMINFO_PACKED_AT = 18;

inline StreamInfoFields get_streaminfo(const std::vector<std::uint8_t>& flac)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | flac[STREAMINFO_PACKED_AT + i];
    return {static_cast<std::uint32_t>(v >> 44), static_cast<std::uint32_t>((v >> 41) & 7) + 1,
            static_cast<std::uint32_t>((v >> 36) & 31) + 1, v & ((1ull << 36) - 1)};
}

inline void set_streaminfo(std::vector<std::uint8_t>& flac, const StreamInfoFields& f)
{
    const std::uint64_t v = (std::uint64_t{f.rate} << 44) | (std::uint64_t{f.channels - 1} << 41) |
                            (std::uint64_t{f.bits - 1} << 36) | f.total;
    for (int i = 0; i < 8; ++i) flac[STREAMINFO_PACKED_AT + i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}

} // namespace qrn::test
