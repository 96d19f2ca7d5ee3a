#include "qrn-audio/voice_take.hpp"

#include "qrn-audio/flac_reader.hpp"
#include "qrn-audio/resampler.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-audio/wav_reader.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text_case.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <system_error>

namespace qrn {

namespace {

using Kind = VoiceTakeError::Kind;
using TakeResult = std::expected<std::vector<float>, VoiceTakeError>;

std::unexpected<VoiceTakeError> take_fail(Kind kind, std::string message)
{
    return std::unexpected(VoiceTakeError{kind, std::move(message)});
}

// A cut-off file is a bad file; only a failing read is a read problem.
std::unexpected<VoiceTakeError> from_decoder(const DecodeError& error)
{
    return take_fail(error.kind == DecodeError::Kind::Io ? Kind::Read : Kind::Format, error.message);
}

bool has_flac_extension(const std::filesystem::path& path)
{
    return equal_ignoring_ascii_case(path.extension().native(), ".flac");
}

std::optional<VoiceTakeError> layout_problem(std::uint32_t channels, std::uint32_t rate)
{
    if (channels != 1) {
        return VoiceTakeError{Kind::Format, fmt::format("モノラルではありません（チャンネル数 {}）", channels)};
    }
    if (rate == 0) return VoiceTakeError{Kind::Format, "サンプルレートが 0 です"};
    return std::nullopt;
}

struct Decoded {
    std::vector<float> samples;
    std::uint32_t rate = 0;
};

// `expected_samples` is only a first capacity; it must be backed by the file.
template <class Reader>
std::expected<Decoded, VoiceTakeError> read_all(Reader& reader, std::uint32_t rate, std::size_t expected_samples)
{
    Decoded decoded{{}, rate};
    decoded.samples.reserve(expected_samples);
    auto read = reader.read([&](std::span<const float> piece) {
        decoded.samples.insert(decoded.samples.end(), piece.begin(), piece.end());
    });
    if (!read) return from_decoder(read.error());
    return decoded;
}

std::expected<Decoded, VoiceTakeError> decode_wav(const std::filesystem::path& path)
{
    auto reader = WavReader::open(path);
    if (!reader) return from_decoder(reader.error());
    const WavFormat& f = reader->format();
    if (auto problem = layout_problem(f.channels, f.sample_rate)) return std::unexpected(std::move(*problem));
    const unsigned bits = f.bits_per_sample;
    const bool accepted = f.decodable() && (f.kind == SampleKind::Float ? bits == 32 : bits == 16 || bits == 24 || bits == 32);
    if (!accepted) {
        return take_fail(Kind::Format,
                         fmt::format("対応していない形式です（{} {}bit。16/24/32bit 整数、32bit 浮動小数に対応）",
                                     f.kind == SampleKind::Int ? "Int" : "Float", bits));
    }
    // The WAV header's count was checked against the file's size.
    return read_all(*reader, f.sample_rate, static_cast<std::size_t>(f.frames()));
}

std::expected<Decoded, VoiceTakeError> decode_flac(const std::filesystem::path& path)
{
    auto reader = FlacReader::open(path);
    if (!reader) return from_decoder(reader.error());
    const FlacInfo& info = reader->info();
    if (auto problem = layout_problem(info.channels, info.sample_rate)) return std::unexpected(std::move(*problem));
    if (info.bits_per_sample < 1 || info.bits_per_sample > 32) {
        return take_fail(Kind::Format, fmt::format("ビット深度が不正です（{}bit）", info.bits_per_sample));
    }
    // A FLAC header's count is only a claim until the frames are decoded.
    return read_all(*reader, info.sample_rate, 0);
}

bool all_finite(std::span<const float> samples)
{
    return std::ranges::all_of(samples, [](float v) { return std::isfinite(v); });
}

} // namespace

TakeResult read_voice_take(const std::filesystem::path& path)
{
    std::error_code error;
    // Only a regular file: a folder, a device or a pipe is not a take.
    if (!std::filesystem::is_regular_file(path, error)) {
        return take_fail(Kind::Read, fmt::format("ファイルがありません: {}", path_to_utf8(path)));
    }
    auto decoded = has_flac_extension(path) ? decode_flac(path) : decode_wav(path);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    std::vector<float>& samples = decoded->samples;

    if (samples.empty()) return take_fail(Kind::Format, "サンプルがありません");
    if (!all_finite(samples)) return take_fail(Kind::Format, "非有限の値(NaN/Inf)を含みます");
    if (decoded->rate == SAMPLE_RATE) return std::move(samples);

    auto converted = resample_mono(samples, decoded->rate, SAMPLE_RATE);
    if (!converted) {
        return take_fail(Kind::Format, fmt::format("リサンプルできません: {}", converted.error().to_string()));
    }
    if (converted->empty()) return take_fail(Kind::Format, "音声が短すぎます（48kHz に変換すると空になります）");
    if (!all_finite(*converted)) return take_fail(Kind::Format, "リサンプル結果に非有限の値(NaN/Inf)を含みます");
    return std::move(*converted);
}

} // namespace qrn
