/*
 * Writes and reads the cache's own WAV layout. It is a 44-byte header (a RIFF header, a 16-byte
 * fmt chunk with format tag 3 for one channel at 48 kHz with 4-byte samples, and the data chunk
 * header), followed by each sample's bits in little-endian order. The writer streams the samples
 * in pieces through UserFileWriter and commits only after the last piece. The decoder walks the
 * chunks of a byte buffer, checks fmt against exactly these values and returns the samples of the
 * first data chunk.
 */
#include "qrn-build/cache_wav.hpp"

#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <string>

namespace qrn {

namespace {

// The 12 bytes of "RIFF", size and "WAVE", plus 24 for the fmt chunk (an 8-byte chunk header and a
// 16-byte body), plus 8 for the data chunk header.
constexpr std::size_t HEADER_BYTES = 44;
constexpr std::uint16_t TAG_FLOAT = 3;
constexpr std::uint16_t SAMPLE_BYTES = 4;
// 65536 samples, so each write is 256 KiB and the byte buffer never holds the whole file.
constexpr std::size_t PIECE_SAMPLES = 1 << 16;

// Little-endian byte by byte, whatever the host's byte order.
void put_u16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string header(std::uint32_t data_bytes)
{
    std::string out;
    out.reserve(HEADER_BYTES);
    out += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 36 plus the data bytes.
    put_u32(out, static_cast<std::uint32_t>(HEADER_BYTES - 8) + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, TAG_FLOAT);
    put_u16(out, 1);
    put_u32(out, CACHE_SAMPLE_RATE);
    // The byte rate is 48000 × 4 = 192000, then the block alignment is 4 bytes and the sample
    // width is 32 bits.
    put_u32(out, CACHE_SAMPLE_RATE * std::uint32_t{SAMPLE_BYTES});
    put_u16(out, SAMPLE_BYTES);
    put_u16(out, static_cast<std::uint16_t>(8 * SAMPLE_BYTES));
    out += "data";
    put_u32(out, data_bytes);
    return out;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t pos)
{
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, so the byte at pos is the least significant.
    // The caller must make sure pos + 4 is within bytes.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t u16_at(std::string_view bytes, std::size_t pos)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) |
                                      (static_cast<unsigned char>(bytes[pos + 1]) << 8));
}

Error io_error(const std::filesystem::path& path, const std::error_code& code)
{
    return Error::from_io(code).context(path_to_utf8(path));
}

Error not_our_layout() { return Error(ErrorKind::Format, "モノラル 48kHz の 32 ビット浮動小数点 WAV ではありません"); }

// The format chunk must say exactly what the writer writes.
bool is_our_format(std::string_view chunk)
{
    // Offsets in the fmt body: 0 tag, 2 channels, 4 rate, 12 block alignment, 14 bits. The byte
    // rate at 8 is not compared, and a body longer than 16 bytes is accepted.
    return chunk.size() >= 16 && u16_at(chunk, 0) == TAG_FLOAT && u16_at(chunk, 2) == 1 &&
           u32_at(chunk, 4) == CACHE_SAMPLE_RATE && u16_at(chunk, 12) == SAMPLE_BYTES &&
           u16_at(chunk, 14) == 8 * SAMPLE_BYTES;
}

} // namespace

Result<void> write_wav_mono48k(const std::filesystem::path& path, std::span<const float> samples)
{
    // The data bytes plus 36 must fit the 32-bit RIFF size, which allows at most (4294967295 − 36)
    // / 4 = 1073741814 samples. The check comes before the file is created, so a too-long input
    // writes nothing.
    if (samples.size() > (0xFFFFFFFFull - (HEADER_BYTES - 8)) / SAMPLE_BYTES)
        return fail(fmt::format("WAV ファイルには長すぎます: {} サンプル: {}", samples.size(), path_to_utf8(path)));
    auto writer = platform::UserFileWriter::create(path);
    if (!writer) return fail(io_error(path, writer.error()));
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * SAMPLE_BYTES);
    if (auto w = writer->write(header(data_bytes)); !w) return fail(io_error(path, w.error()));

    std::string piece;
    for (std::size_t start = 0; start < samples.size(); start += PIECE_SAMPLES) {
        const std::size_t count = std::min(PIECE_SAMPLES, samples.size() - start);
        piece.clear();
        // bit_cast keeps each float's exact bit pattern, NaN payloads included, so decoding gives
        // back identical samples.
        for (const float sample : samples.subspan(start, count)) put_u32(piece, std::bit_cast<std::uint32_t>(sample));
        if (auto w = writer->write(piece); !w) return fail(io_error(path, w.error()));
    }
    if (auto done = writer->commit(); !done) return fail(io_error(path, done.error()));
    return {};
}

Result<std::vector<float>> decode_wav_mono48k(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return fail(not_our_layout());
    bool format_seen = false;
    std::size_t pos = 12;
    // Fewer than 8 remaining bytes cannot hold a chunk header, so the walk ends there.
    while (bytes.size() - pos >= 8) {
        const std::string_view id = bytes.substr(pos, 4);
        const std::uint64_t size = u32_at(bytes, pos + 4);
        pos += 8;
        // The size is compared against the bytes left rather than added to pos, so a huge size
        // field cannot overflow.
        if (size > bytes.size() - pos) return fail(ErrorKind::Truncated, "ファイルが途中で切れています");
        const std::string_view body = bytes.substr(pos, static_cast<std::size_t>(size));
        if (id == "fmt ") {
            if (!is_our_format(body)) return fail(not_our_layout());
            format_seen = true;
        } else if (id == "data") {
            // A data chunk before any fmt chunk, or one that is not a whole number of 4-byte
            // samples, is refused.
            if (!format_seen || size % SAMPLE_BYTES != 0) return fail(not_our_layout());
            std::vector<float> samples(body.size() / SAMPLE_BYTES);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = std::bit_cast<float>(u32_at(body, i * SAMPLE_BYTES));
            // The first data chunk ends the walk, and anything after it is ignored.
            return samples;
        }
        // Chunks are padded to an even length.
        pos += static_cast<std::size_t>(size) + (size % 2);
        // An odd-sized last chunk without its pad byte puts pos one past the end; breaking here
        // keeps bytes.size() - pos from wrapping around.
        if (pos > bytes.size()) break;
    }
    return fail(not_our_layout());
}

} // namespace qrn
