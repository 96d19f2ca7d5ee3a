#include "qrn-export/wavio.hpp"

#include "qrn-audio/resampler.hpp"
#include "qrn-audio/wav_reader.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <system_error>

namespace qrn {

namespace {

// ---- reading ----

Result<WavReader> open_wav(const std::filesystem::path& path)
{
    auto reader = WavReader::open(path);
    if (!reader) return fail(reader.error().message);
    return std::move(*reader);
}

// Frames read into one buffer (at 48 kHz) or into two channels (to be
// resampled). Mono is copied to both sides; channels past two are dropped.
struct Channels {
    std::vector<StereoFrame> frames;
    std::vector<float> left;
    std::vector<float> right;
};

Result<Channels> read_channels(WavReader& reader, bool split)
{
    const WavFormat& f = reader.format();
    const std::size_t channels = f.channels;
    Channels out;
    // The header's frame count is backed by the file's size, so reserving it is safe.
    const auto frames = static_cast<std::size_t>(f.frames());
    if (split) {
        out.left.reserve(frames);
        out.right.reserve(frames);
    } else {
        out.frames.reserve(frames);
    }
    auto read = reader.read([&](std::span<const float> piece) {
        for (std::size_t i = 0; i < piece.size(); i += channels) {
            const float l = piece[i];
            const float r = channels >= 2 ? piece[i + 1] : l;
            if (split) {
                out.left.push_back(l);
                out.right.push_back(r);
            } else {
                out.frames.push_back({l, r});
            }
        }
    });
    if (!read) return fail(read.error().message);
    return out;
}

Result<std::vector<StereoFrame>> resample_to_48k(Channels channels, std::uint32_t rate)
{
    auto left = resample_mono(channels.left, rate, SAMPLE_RATE);
    if (!left) return std::unexpected(std::move(left.error()));
    channels.left = {};
    auto right = resample_mono(channels.right, rate, SAMPLE_RATE);
    if (!right) return std::unexpected(std::move(right.error()));
    channels.right = {};
    const std::size_t n = std::min(left->size(), right->size());
    std::vector<StereoFrame> frames(n);
    for (std::size_t i = 0; i < n; ++i) frames[i] = {(*left)[i], (*right)[i]};
    return frames;
}

// ---- writing ----

constexpr std::size_t HEADER_BYTES = 68;
constexpr std::uint16_t TAG_PCM = 0x0001;
constexpr std::uint16_t TAG_FLOAT = 0x0003;

struct Layout {
    std::uint16_t bytes_per_sample;
    std::uint16_t subformat;
};

class ByteWriter {
public:
    explicit ByteWriter(std::uint8_t* out) : out_(out) {}
    void bytes(const char* text, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) *out_++ = static_cast<std::uint8_t>(text[i]);
    }
    void u16(std::uint16_t v) { unsigned_le(v, 2); }
    void u32(std::uint32_t v) { unsigned_le(v, 4); }
    void unsigned_le(std::uint32_t v, int count)
    {
        for (int i = 0; i < count; ++i) *out_++ = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    std::uint8_t* out_;
};

// RIFF header, a 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " chunk and the data chunk's head.
std::array<std::uint8_t, HEADER_BYTES> wav_header(Layout layout, std::uint32_t data_bytes)
{
    const std::uint16_t block_align = 2 * layout.bytes_per_sample;
    const std::uint16_t bits = 8 * layout.bytes_per_sample;
    std::array<std::uint8_t, HEADER_BYTES> header{};
    ByteWriter w(header.data());
    w.bytes("RIFF", 4);
    w.u32(static_cast<std::uint32_t>(HEADER_BYTES - 8) + data_bytes);
    w.bytes("WAVE", 4);
    w.bytes("fmt ", 4);
    w.u32(40);
    w.u16(0xFFFE);
    w.u16(2);
    w.u32(SAMPLE_RATE);
    w.u32(SAMPLE_RATE * block_align);
    w.u16(block_align);
    w.u16(bits);
    w.u16(22);
    w.u16(bits);
    w.u32(0x3); // front left, front right
    // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
    w.u32(layout.subformat);
    w.u16(0x0000);
    w.u16(0x0010);
    w.bytes("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
    w.bytes("data", 4);
    w.u32(data_bytes);
    return header;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Error write_error(const std::filesystem::path& path, int error)
{
    return Error(fmt::format("ファイルに書き込めません: {}: {}", path_to_utf8(path),
                             std::generic_category().message(error)));
}

// Writes the header and the frames, each encoded by `encode` into
// `layout.bytes_per_sample` bytes per sample.
template <class Encode>
Result<void> write_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames, Layout layout,
                          Encode encode)
{
    const std::uint64_t frame_bytes = 2u * layout.bytes_per_sample;
    if (frames.size() > (0xFFFFFFFFull - (HEADER_BYTES - 8)) / frame_bytes) {
        return fail(fmt::format("WAV ファイルには長すぎます: {} フレーム: {}", frames.size(), path_to_utf8(path)));
    }
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return fail(fmt::format("フォルダを作成できません: {}: {}", path_to_utf8(path.parent_path()),
                                    error.message()));
        }
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return fail(fmt::format("ファイルを作成できません: {}: {}", path_to_utf8(path),
                                std::generic_category().message(errno)));
    }
    const auto header = wav_header(layout, static_cast<std::uint32_t>(frames.size() * frame_bytes));
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
        return fail(write_error(path, errno));
    }

    constexpr std::size_t piece_frames = 1 << 16;
    std::vector<std::uint8_t> buffer(piece_frames * frame_bytes);
    for (std::size_t start = 0; start < frames.size(); start += piece_frames) {
        const std::size_t count = std::min(piece_frames, frames.size() - start);
        std::uint8_t* out = buffer.data();
        for (const StereoFrame& frame : frames.subspan(start, count)) {
            out = encode(frame.left, out);
            out = encode(frame.right, out);
        }
        const auto bytes = static_cast<std::size_t>(out - buffer.data());
        if (std::fwrite(buffer.data(), 1, bytes, file.get()) != bytes) return fail(write_error(path, errno));
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) return fail(write_error(path, errno));
    return {};
}

std::uint8_t* encode_f32(float sample, std::uint8_t* out)
{
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

std::uint8_t* encode_i24(float sample, std::uint8_t* out)
{
    const float clamped = std::clamp(sample, -1.0f, 1.0f); // NaN stays NaN
    const float scaled = std::round(clamped * 8388607.0f);
    const std::int32_t value = std::isnan(scaled) ? 0 : static_cast<std::int32_t>(scaled);
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 3; ++i) *out++ = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

} // namespace

Result<std::vector<StereoFrame>> read_wav_stereo_48k(const std::filesystem::path& path)
{
    auto reader = open_wav(path);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const WavFormat& f = reader->format();
    if (f.bits_per_sample < 1 || f.bits_per_sample > 32) {
        return fail(fmt::format("未対応のビット深度です: {}", f.bits_per_sample));
    }
    if (f.sample_rate == 0) return fail("サンプルレートが 0 です");

    const bool resample = f.sample_rate != SAMPLE_RATE;
    auto channels = read_channels(*reader, resample);
    if (!channels) return std::unexpected(std::move(channels.error()));
    if (channels->frames.empty() && channels->left.empty()) return fail("空の音声ファイル");

    std::vector<StereoFrame> frames;
    if (resample) {
        auto converted = resample_to_48k(std::move(*channels), f.sample_rate);
        if (!converted) return std::unexpected(std::move(converted.error()));
        frames = std::move(*converted);
        // A very short file at a high rate can convert to nothing at all.
        if (frames.empty()) return fail("空の音声ファイル");
    } else {
        frames = std::move(channels->frames);
    }
    const bool finite = std::ranges::all_of(
        frames, [](const StereoFrame& s) { return std::isfinite(s.left) && std::isfinite(s.right); });
    if (!finite) return fail(fmt::format("音声に NaN/無限大が含まれています: {}", path_to_utf8(path)));
    return frames;
}

Result<std::uint64_t> wav_length_48k(const std::filesystem::path& path)
{
    auto reader = open_wav(path);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const WavFormat& f = reader->format();
    if (f.sample_rate == 0) return fail("サンプルレートが 0 です");
    return f.frames() * SAMPLE_RATE / f.sample_rate;
}

Result<void> write_wav_f32_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames)
{
    return write_stereo(path, frames, Layout{4, TAG_FLOAT}, encode_f32);
}

Result<void> write_wav_i24_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames)
{
    return write_stereo(path, frames, Layout{3, TAG_PCM}, encode_i24);
}

} // namespace qrn
