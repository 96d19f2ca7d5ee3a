/*
 * Reads RIFF/WAVE headers and decodes their samples to interleaved f32. open checks the 12-byte
 * RIFF header and then walks the chunks in order. It parses the first bytes of each "fmt " chunk
 * through parse_fmt and stops at the first "data" chunk, recording its size. Every chunk size is
 * checked against the bytes left, so the data the header announces is known to be in the file.
 * read then decodes that data in pieces of about 1 MiB through decode_int or decode_float and
 * hands each piece to the sink. read starts from the file position where open stopped.
 */
#include "qrn-audio/wav_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace qrn {

namespace {

// Format tags of the fmt chunk: integer PCM, IEEE float, and the extensible header, whose real tag
// is the start of its subformat GUID.
constexpr std::uint16_t TAG_PCM = 0x0001;
constexpr std::uint16_t TAG_FLOAT = 0x0003;
constexpr std::uint16_t TAG_EXTENSIBLE = 0xFFFE;
// Every KSDATAFORMAT_SUBTYPE GUID of a plain format tag ends with these bytes.
constexpr std::array<std::uint8_t, 14> SUBTYPE_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t u16_at(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32_at(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Result<void> read_bytes(InputFile& file, std::uint8_t* out, std::size_t count)
{
    return file.read_exact(std::as_writable_bytes(std::span(out, count)));
}

std::unexpected<Error> invalid(std::string message)
{
    return fail(ErrorKind::Format, std::move(message));
}

std::unexpected<Error> truncated()
{
    return fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
}

// The fields of a "fmt " chunk that decide how samples are decoded.
Result<WavFormat> parse_fmt(std::span<const std::uint8_t> body, std::uint32_t declared_size)
{
    // The fields read below all lie within the first 16 bytes. The message gives the chunk's
    // declared size, which can be larger than the at most 40 bytes kept.
    if (body.size() < 16) {
        return invalid(fmt::format("WAV の fmt チャンクが短すぎます（{} バイト）", declared_size));
    }
    const std::uint8_t* p = body.data();
    const std::uint16_t tag = u16_at(p);
    WavFormat format;
    format.channels = u16_at(p + 2);
    format.sample_rate = u32_at(p + 4);
    const std::uint16_t block_align = u16_at(p + 12);
    const std::uint16_t container_bits = u16_at(p + 14);
    format.bits_per_sample = container_bits;

    if (tag == TAG_PCM) {
        format.kind = SampleKind::Int;
    } else if (tag == TAG_FLOAT) {
        format.kind = SampleKind::Float;
    } else if (tag == TAG_EXTENSIBLE) {
        // The extensible layout needs 40 bytes and a cbSize (offset 16) of at least 22. That
        // covers the valid bits at offset 18 and the subformat GUID at offset 24.
        if (body.size() < 40 || u16_at(p + 16) < 22) {
            return invalid(fmt::format("WAV の拡張 fmt チャンクが短すぎます（{} バイト）", declared_size));
        }
        const std::uint16_t valid_bits = u16_at(p + 18);
        const std::uint16_t subformat = u16_at(p + 24);
        // The GUID's first two bytes are read as a tag; its other 14 must equal SUBTYPE_TAIL
        // exactly, and the tag must be PCM or float.
        if (!std::equal(SUBTYPE_TAIL.begin(), SUBTYPE_TAIL.end(), p + 26) ||
            (subformat != TAG_PCM && subformat != TAG_FLOAT)) {
            return invalid("対応していない WAV の形式です（拡張形式のサブフォーマット）");
        }
        format.kind = subformat == TAG_PCM ? SampleKind::Int : SampleKind::Float;
        // 0 means the writer did not say; the container is then all valid.
        if (valid_bits != 0) {
            // Example: 20 valid bits in a 24-bit container give bits_per_sample 20, and read later
            // shifts each value right by 4.
            if (valid_bits > container_bits) {
                return invalid(fmt::format("WAV の有効ビット数が容器より大きいです（{}bit / {}bit）",
                                           valid_bits, container_bits));
            }
            format.bits_per_sample = valid_bits;
        }
    } else {
        return invalid(fmt::format("対応していない WAV の形式です（形式タグ 0x{:04X}）", tag));
    }

    if (format.channels == 0) return format; // no frames, and no block to check
    // The block must split evenly into channels: 6 bytes for 2 channels gives 3-byte containers,
    // while 5 bytes for 2 channels is refused.
    if (block_align == 0 || block_align % format.channels != 0) {
        return invalid(fmt::format("WAV のブロック長が不正です（{} バイト、{} チャンネル）", block_align,
                                   format.channels));
    }
    format.container_bytes = static_cast<std::uint16_t>(block_align / format.channels);
    // The container bits of the fmt chunk must fit in the per-sample bytes: 24 bits in 3 bytes
    // pass, 24 bits in 2 bytes fail.
    if (container_bits > format.container_bytes * 8u) {
        return invalid(fmt::format("WAV のビット深度がブロック長に合いません（{}bit、{} バイト）",
                                   container_bits, format.container_bytes));
    }
    return format;
}

// Integer samples of `Bytes` bytes, little-endian, as f32 at full scale ±1.
template <int Bytes>
void decode_int(const std::uint8_t* in, std::size_t count, int shift, float scale, float* out)
{
    for (std::size_t i = 0; i < count; ++i, in += Bytes) {
        std::int32_t value;
        if constexpr (Bytes == 1) {
            // 8-bit WAV samples are unsigned, so 128 is subtracted: byte 0 becomes -128 and 255
            // becomes 127.
            value = static_cast<std::int32_t>(in[0]) - 128;
        } else if constexpr (Bytes == 2) {
            value = static_cast<std::int16_t>(u16_at(in));
        } else if constexpr (Bytes == 3) {
            const std::uint32_t raw = in[0] | (in[1] << 8) | (static_cast<std::uint32_t>(in[2]) << 16);
            // Moving the 24 bits to the top and shifting back arithmetically extends the sign, so
            // 0xFFFFFF becomes -1.
            value = static_cast<std::int32_t>(raw << 8) >> 8;
        } else {
            value = static_cast<std::int32_t>(u32_at(in));
        }
        // shift drops the container's unused low bits, and scale is 2^(bits-1). Example: a 16-bit
        // sample 16384 gives 16384 / 32768 = 0.5.
        out[i] = static_cast<float>(value >> shift) / scale;
    }
}

void decode_float(const std::uint8_t* in, std::size_t count, float* out)
{
    for (std::size_t i = 0; i < count; ++i, in += 4) {
        // The bytes are put together little-endian and their bit pattern copied into the float, so
        // NaN and Inf come out as written.
        const std::uint32_t bits = u32_at(in);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
}

} // namespace

bool WavFormat::decodable() const
{
    // Floats need exactly 4-byte containers of 32 bits. Integers need 1 to 4 byte containers with
    // 1 to container*8 valid bits, which keeps read's shift between 0 and 31.
    if (channels == 0) return false;
    if (kind == SampleKind::Float) return container_bytes == 4 && bits_per_sample == 32;
    return container_bytes >= 1 && container_bytes <= 4 && bits_per_sample >= 1 &&
           bits_per_sample <= container_bytes * 8;
}

Result<WavReader> WavReader::open(const std::filesystem::path& path)
{
    auto opened = InputFile::open(path);
    // A failure to open is returned before any header byte is read.
    if (!opened) return std::unexpected(std::move(opened.error()));
    return open(std::move(*opened));
}

Result<WavReader> WavReader::open(InputFile file)
{
    std::array<std::uint8_t, 12> riff{};
    // Fewer than 12 bytes cannot hold the RIFF header: an empty file is its own Format error, and
    // any other short file is Truncated.
    if (file.size() < riff.size()) {
        return file.size() == 0 ? invalid("WAV ファイルが空です")
                                : truncated();
    }
    if (auto r = read_bytes(file, riff.data(), riff.size()); !r) return std::unexpected(r.error());
    // Only the two tags are compared. The RIFF size between them is not used; each chunk size is
    // checked against the file's real size instead.
    if (std::memcmp(riff.data(), "RIFF", 4) != 0) return invalid("RIFF ヘッダーがありません");
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return invalid("WAVE ファイルではありません");

    std::optional<WavFormat> format;
    for (;;) {
        // Running out of chunks names whichever of fmt or data was not yet found.
        if (file.remaining() == 0) {
            return invalid(format ? "WAV の data チャンクがありません" : "WAV の fmt チャンクがありません");
        }
        std::array<std::uint8_t, 8> head{};
        if (auto r = read_bytes(file, head.data(), head.size()); !r) return std::unexpected(r.error());
        const std::uint32_t size = u32_at(head.data() + 4);
        // This check is what makes data_bytes wholly present in the file.
        if (size > file.remaining()) return truncated();

        if (std::memcmp(head.data(), "data", 4) == 0) {
            // The reader stops here, positioned at the first sample; any chunk after data is never
            // looked at.
            if (!format) return invalid("WAV の fmt チャンクが data チャンクの前にありません");
            format->data_bytes = size;
            return WavReader(std::move(file), *format);
        }
        std::uint64_t to_skip = size;
        // Only the first 40 bytes of a fmt chunk are kept, enough for the extensible layout, and
        // the rest is skipped with the chunk. A later fmt chunk replaces an earlier one.
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            std::array<std::uint8_t, 40> body{};
            const std::size_t kept = std::min<std::size_t>(size, body.size());
            if (auto r = read_bytes(file, body.data(), kept); !r) return std::unexpected(r.error());
            auto parsed = parse_fmt(std::span(body.data(), kept), size);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            format = *parsed;
            to_skip -= kept;
        }
        // Chunks are padded to an even size; a missing final pad byte is harmless.
        if (size % 2 != 0) to_skip += 1;
        // Clamping the skip to the bytes left is what lets a missing pad pass. The next turn then
        // finds nothing left and reports the chunk that was not found.
        if (auto r = file.skip(std::min(to_skip, file.remaining())); !r) return std::unexpected(r.error());
    }
}

Result<void> WavReader::read(const std::function<void(std::span<const float>)>& sink)
{
    const WavFormat& f = format_;
    // open accepts a header without channels, so it is refused here with the shared message.
    if (f.channels == 0) return invalid(WAV_NO_CHANNELS_MESSAGE);
    if (!f.decodable()) {
        return invalid(fmt::format("対応していない WAV のサンプル形式です（{} {}bit）",
                                   f.kind == SampleKind::Int ? "Int" : "Float", f.bits_per_sample));
    }
    const std::size_t block = std::size_t{f.container_bytes} * f.channels;
    // Each piece holds as many whole frames as fit in 1 MiB, and at least one: 16-bit stereo
    // (block 4) gives 262144 frames.
    const std::size_t piece_frames = std::max<std::size_t>(1, (std::size_t{1} << 20) / block);
    // Example: 24 valid bits in 4-byte containers give shift 8 and scale 2^23.
    const int shift = f.container_bytes * 8 - f.bits_per_sample;
    const float scale = std::ldexp(1.0f, f.bits_per_sample - 1);

    // Both buffers are allocated once and reused for every piece.
    std::vector<std::uint8_t> bytes(piece_frames * block);
    std::vector<float> samples(piece_frames * f.channels);
    std::uint64_t frames_left = f.frames();
    while (frames_left > 0) {
        // The last piece is whatever remains; bytes of a partial frame past frames() are never
        // read.
        const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames_left, piece_frames));
        const std::size_t count = frames * f.channels;
        // A failed read ends the whole read with its error; pieces already handed to the sink stay
        // handed.
        if (auto r = read_bytes(file_, bytes.data(), frames * block); !r) return r;
        const std::uint8_t* in = bytes.data();
        float* out = samples.data();
        if (f.kind == SampleKind::Float) {
            decode_float(in, count, out);
        } else {
            switch (f.container_bytes) {
            case 1: decode_int<1>(in, count, shift, scale, out); break;
            case 2: decode_int<2>(in, count, shift, scale, out); break;
            case 3: decode_int<3>(in, count, shift, scale, out); break;
            // The default case takes the 4-byte containers, the only other size decodable()
            // allows.
            default: decode_int<4>(in, count, shift, scale, out); break;
            }
        }
        // The span points into the reused buffer, so the sink must copy what it keeps before the
        // next piece overwrites it.
        sink(std::span<const float>(samples.data(), count));
        frames_left -= frames;
    }
    return {};
}

} // namespace qrn
