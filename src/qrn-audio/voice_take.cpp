/*
 * Turns one mono take, given as a path or as bytes in memory, into finite f32 samples at 48 kHz.
 * Both entry points go through read_guarded, which turns an allocation failure into an Internal
 * error, and then read_take. read_take checks the header for layout and length, reads the frames
 * up to the hour limit, refuses empty or non-finite input, and resamples when the rate differs.
 * check_take_header runs only the header checks. take_unreadable sorts the resulting errors by
 * kind.
 */
#include "qrn-audio/voice_take.hpp"

#include "qrn-audio/resampler.hpp"
#include "qrn-audio/sound_decoder.hpp"
#include "qrn-audio/sound_length.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <new>
#include <optional>

namespace qrn {

namespace {

Result<SoundDecoder> open_take(const std::filesystem::path& path)
{
    auto decoder = SoundDecoder::open(path, codec_by_extension(path));
    // Only NotFound is rewritten, to the missing-file message with the path; every other open
    // result is returned as the decoder gave it.
    if (!decoder && decoder.error().kind() == ErrorKind::NotFound)
        return fail(ErrorKind::NotFound, fmt::format("ファイルがありません: {}", path_to_utf8(path)));
    return decoder;
}

// Takes are mono; WAV takes are 16, 24 or 32-bit integers or 32-bit floats.
Result<void> check_layout(const SoundFormat& f)
{
    if (f.channels != 1) return fail(ErrorKind::Format, fmt::format("モノラルではありません（チャンネル数 {}）", f.channels));
    if (f.sample_rate == 0) return fail(ErrorKind::Format, "サンプルレートが 0 です");
    const unsigned bits = f.bits_per_sample;
    // For FLAC only the decoder's decodable flag decides; the bit depth appears only in the
    // refusal text.
    if (f.codec == SoundCodec::Flac) {
        if (!f.decodable) return fail(ErrorKind::Format, fmt::format("ビット深度が不正です（{}bit）", bits));
        return {};
    }
    // For WAV, floats must be 32-bit and integers 16, 24 or 32-bit, so an 8-bit or 20-bit integer
    // take is refused even when the decoder could read it.
    const bool accepted = f.decodable && (f.kind == SampleKind::Float ? bits == 32 : bits == 16 || bits == 24 || bits == 32);
    if (!accepted) {
        return fail(ErrorKind::Format,
                    fmt::format("対応していない形式です（{} {}bit。16/24/32bit 整数、32bit 浮動小数に対応）",
                                f.kind == SampleKind::Int ? "Int" : "Float", bits));
    }
    return {};
}

// No take is longer than an hour once at 48 kHz. A FLAC stream that does
// not announce its length is only found too long while it is decoded.
Error too_long(std::optional<std::uint64_t> samples_48k)
{
    // Without a count the message leaves out the seconds.
    if (!samples_48k) return Error(ErrorKind::Format, "音声が長すぎます（上限 1 時間）");
    return Error(ErrorKind::Format, fmt::format("音声が長すぎます（{} 秒、上限 1 時間）", seconds_text(*samples_48k)));
}

// What the header alone says against the take: its layout, then its length.
Result<void> check_header(const SoundFormat& f)
{
    if (auto ok = check_layout(f); !ok) return ok;
    // The declared frame count is first converted to its length at 48 kHz, so the one-hour limit
    // is the same whatever the take's own rate.
    const std::uint64_t length = length_at_48k(f.declared_frames, f.sample_rate);
    if (length > MAX_TRACK_SAMPLES) return fail(too_long(length));
    return {};
}

bool all_finite(std::span<const float> samples)
{
    return std::ranges::all_of(samples, [](float v) { return std::isfinite(v); });
}

Result<std::vector<float>> to_48k(std::vector<float> samples, std::uint32_t rate)
{
    // A take already at 48 kHz skips the resampler and the checks after it, since read_take has
    // already made them.
    if (rate == SAMPLE_RATE) return samples;
    auto converted = resample_mono(samples, rate, SAMPLE_RATE);
    if (!converted) {
        return fail(ErrorKind::Format, fmt::format("リサンプルできません: {}", converted.error().to_string()));
    }
    // A very short take can resample to nothing, and that is its own refusal.
    if (converted->empty()) return fail(ErrorKind::Format, "音声が短すぎます（48kHz に変換すると空になります）");
    if (!all_finite(*converted)) return fail(ErrorKind::Format, "リサンプル結果に非有限の値(NaN/Inf)を含みます");
    return converted;
}

Result<std::vector<float>> read_take(Result<SoundDecoder> decoder)
{
    if (!decoder) return fail(std::move(decoder.error()));
    const SoundFormat& f = decoder->format();
    if (auto ok = check_header(f); !ok) return fail(std::move(ok.error()));

    std::vector<float> samples;
    // Only a count backed by the file's size is reserved up front.
    samples.reserve(static_cast<std::size_t>(f.backed_frames));
    // push keeps only the first of the two values it is handed; check_header has already required
    // one channel.
    const auto push = [&](float v, float) { samples.push_back(v); };
    if (auto read = read_frames(*decoder, push, frames_within_limit(f.sample_rate)); !read) {
        // A Cancelled read becomes the length refusal without a count; any other read failure is
        // returned as it is.
        if (read.error().kind() == ErrorKind::Cancelled) return fail(too_long(std::nullopt));
        return fail(std::move(read.error()));
    }
    // Empty and NaN/Inf input is refused before resampling, so the resampler only ever sees finite
    // samples.
    if (samples.empty()) return fail(ErrorKind::Format, "サンプルがありません");
    if (!all_finite(samples)) return fail(ErrorKind::Format, "非有限の値(NaN/Inf)を含みます");
    return to_48k(std::move(samples), f.sample_rate);
}

// A small file can claim, and decode to, more than memory holds.
template <class Open>
Result<std::vector<float>> read_guarded(Open open)
{
    try {
        // open() also runs inside the try, so a bad_alloc thrown while opening is caught as well.
        return read_take(open());
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::Internal, "メモリが足りません");
    }
}

} // namespace

Result<std::vector<float>> read_voice_take(const std::filesystem::path& path)
{
    return read_guarded([&] { return open_take(path); });
}

Result<std::vector<float>> decode_voice_take(std::string_view bytes, SoundCodec codec)
{
    return read_guarded([&] { return SoundDecoder::open_bytes(bytes, codec); });
}

Result<void> check_take_header(std::string_view bytes, SoundCodec codec)
{
    // Only the decoder's header is used here; no sample is read.
    auto decoder = SoundDecoder::open_bytes(bytes, codec);
    if (!decoder) return fail(std::move(decoder.error()));
    return check_header(decoder->format());
}

bool take_unreadable(const Error& error)
{
    // NotFound, Io and Internal (including the out-of-memory refusal) count as unreadable; Format,
    // Truncated and every other kind count as refusals of the content.
    return error.kind() == ErrorKind::NotFound || error.kind() == ErrorKind::Io ||
           error.kind() == ErrorKind::Internal;
}

} // namespace qrn
