#include "qrn-export/wavio.hpp"

#include "platform/fs.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <system_error>
#include <vector>

namespace qrn {

namespace {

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

// "{what}: {path}: {the system's words}", of the kind the code tells.
Error file_error(std::string_view what, const std::filesystem::path& path, const std::error_code& code)
{
    return Error(Error::from_io(code).kind(), code.message()).context(fmt::format("{}: {}", what, path_to_utf8(path)));
}

Result<platform::UserFileWriter> create_file(const std::filesystem::path& path)
{
    if (path.has_parent_path()) {
        if (auto made = platform::create_folders(path.parent_path()); !made)
            return fail(file_error("フォルダを作成できません", path.parent_path(), made.error()));
    }
    // A folder in the way is refused before a single byte goes to disk.
    if (const auto kind = platform::entry_kind(path); kind && *kind == platform::EntryKind::folder)
        return fail(file_error("ファイルを作成できません", path, platform::os_error_for(std::errc::is_a_directory)));
    auto writer = platform::UserFileWriter::create(path);
    if (!writer) return fail(file_error("ファイルを作成できません", path, writer.error()));
    return std::move(*writer);
}

// Writes the header and the frames, a piece at a time, each sample encoded
// by `encode` into `layout.bytes_per_sample` bytes.
template <class Encode>
Result<void> write_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames, Layout layout,
                          Encode encode)
{
    const std::uint64_t frame_bytes = 2u * layout.bytes_per_sample;
    if (frames.size() > (0xFFFFFFFFull - (HEADER_BYTES - 8)) / frame_bytes) {
        return fail(fmt::format("WAV ファイルには長すぎます: {} フレーム: {}", frames.size(), path_to_utf8(path)));
    }
    auto writer = create_file(path);
    if (!writer) return fail(std::move(writer.error()));
    const auto written = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        auto done = writer->write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!done) return fail(file_error("ファイルに書き込めません", path, done.error()));
        return {};
    };
    const auto header = wav_header(layout, static_cast<std::uint32_t>(frames.size() * frame_bytes));
    if (auto ok = written(header); !ok) return ok;

    constexpr std::size_t piece_frames = 1 << 16;
    std::vector<std::uint8_t> buffer(piece_frames * frame_bytes);
    for (std::size_t start = 0; start < frames.size(); start += piece_frames) {
        const std::size_t count = std::min(piece_frames, frames.size() - start);
        std::uint8_t* out = buffer.data();
        for (const StereoFrame& frame : frames.subspan(start, count)) {
            out = encode(frame.left, out);
            out = encode(frame.right, out);
        }
        if (auto ok = written({buffer.data(), static_cast<std::size_t>(out - buffer.data())}); !ok) return ok;
    }
    if (auto done = writer->commit(); !done) return fail(file_error("ファイルに書き込めません", path, done.error()));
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

Result<void> write_wav_f32_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames)
{
    return write_stereo(path, frames, Layout{4, TAG_FLOAT}, encode_f32);
}

Result<void> write_wav_i24_stereo(const std::filesystem::path& path, std::span<const StereoFrame> frames)
{
    return write_stereo(path, frames, Layout{3, TAG_PCM}, encode_i24);
}

} // namespace qrn
