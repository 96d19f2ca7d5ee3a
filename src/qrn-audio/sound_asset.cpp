/*
 * Reads WAV files into 48 kHz stereo frames, either whole or in pieces, and builds a SoundAsset
 * from one opened decoder. Each entry point opens a SoundDecoder with the WAV codec, whatever the
 * file's extension. The decoding paths check that the header is decodable. They then read frames
 * directly when the rate is already 48 kHz, or collect each channel and resample it separately.
 * After reading, check_read refuses an empty result or any non-finite sample. guarded turns
 * running out of memory into an Internal error instead of letting the exception escape.
 */
#include "qrn-audio/sound_asset.hpp"

#include "qrn-audio/resampler.hpp"
#include "qrn-audio/sound_decoder.hpp"
#include "qrn-audio/sound_length.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <new>

namespace qrn {

namespace {

Result<std::uint64_t> length_48k(const SoundFormat& f)
{
    if (f.sample_rate == 0) return fail(ErrorKind::Format, "サンプルレートが 0 です");
    // Integer division truncates: 44100 frames at 44100 Hz give 48000. This is not the rounding
    // rule that load_sound_asset applies the decode limit with.
    return f.backed_frames * SAMPLE_RATE / f.sample_rate;
}

// Only used when the file's rate is already SAMPLE_RATE, so no conversion is needed.
Result<std::vector<StereoFrame>> read_stereo(SoundDecoder& decoder)
{
    std::vector<StereoFrame> frames;
    // The WAV header's count is backed by the file's size, so reserving it is safe.
    frames.reserve(static_cast<std::size_t>(decoder.format().backed_frames));
    // read_frames duplicates mono and drops channels past the second before each push.
    auto read = read_frames(decoder, [&](float l, float r) { frames.push_back({l, r}); });
    if (!read) return fail(std::move(read.error()));
    return frames;
}

// Left and right converted one after the other; where their lengths differ,
// the frames run to the shorter.
Result<std::vector<StereoFrame>> read_resampled(SoundDecoder& decoder)
{
    std::vector<float> left;
    std::vector<float> right;
    left.reserve(static_cast<std::size_t>(decoder.format().backed_frames));
    right.reserve(left.capacity());
    auto read = read_frames(decoder, [&](float l, float r) {
        left.push_back(l);
        right.push_back(r);
    });
    if (!read) return fail(std::move(read.error()));
    // An empty read skips the resampler; check_read then refuses the empty result.
    if (left.empty()) return std::vector<StereoFrame>{};

    const std::uint32_t rate = decoder.format().sample_rate;
    auto left_48k = resample_mono(left, rate, SAMPLE_RATE);
    if (!left_48k) return fail(std::move(left_48k.error()));
    // Frees the left input before the right channel is converted, so both inputs and both outputs
    // are never held at once.
    std::vector<float>().swap(left);
    auto right_48k = resample_mono(right, rate, SAMPLE_RATE);
    if (!right_48k) return fail(std::move(right_48k.error()));
    std::vector<float>().swap(right);
    std::vector<StereoFrame> frames(std::min(left_48k->size(), right_48k->size()));
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = {(*left_48k)[i], (*right_48k)[i]};
    return frames;
}

Result<void> check_decodable(const SoundFormat& f)
{
    // Refused before any frame is read; a rate of 0 is refused too, before the resampler could
    // divide by it.
    if (f.bits_per_sample < 1 || f.bits_per_sample > 32)
        return fail(ErrorKind::Format, fmt::format("未対応のビット深度です: {}", f.bits_per_sample));
    if (f.sample_rate == 0) return fail(ErrorKind::Format, "サンプルレートが 0 です");
    return {};
}

bool finite_frame(const StereoFrame& s) { return std::isfinite(s.left) && std::isfinite(s.right); }

// What the frames read must be: some, and all finite.
Result<void> check_read(std::uint64_t count, bool finite, const std::filesystem::path& path)
{
    // An empty read is reported ahead of the NaN check.
    if (count == 0) return fail(ErrorKind::Format, "空の音声ファイル");
    if (!finite) return fail(ErrorKind::Format, fmt::format("音声に NaN/無限大が含まれています: {}", path_to_utf8(path)));
    return {};
}

Result<std::vector<StereoFrame>> decode_stereo_48k(SoundDecoder& decoder, const std::filesystem::path& path)
{
    if (auto ok = check_decodable(decoder.format()); !ok) return fail(std::move(ok.error()));
    // A very short file at a high rate can convert to nothing at all.
    auto frames = decoder.format().sample_rate == SAMPLE_RATE ? read_stereo(decoder) : read_resampled(decoder);
    if (!frames) return frames;
    // Scans every frame, so the check costs one pass over the whole decode.
    if (auto ok = check_read(frames->size(), std::ranges::all_of(*frames, finite_frame), path); !ok)
        return fail(std::move(ok.error()));
    return frames;
}

Result<void> stream_stereo_48k(SoundDecoder& decoder, const std::filesystem::path& path,
                               const std::function<void(std::span<const StereoFrame>)>& sink)
{
    // Other rates fall back to the whole-file decode. The sink is then called once, and only after
    // every check has passed, unlike the 48 kHz path below.
    if (decoder.format().sample_rate != SAMPLE_RATE) {
        auto frames = decode_stereo_48k(decoder, path);
        if (!frames) return fail(std::move(frames.error()));
        sink(*frames);
        return {};
    }
    if (auto ok = check_decodable(decoder.format()); !ok) return ok;
    constexpr std::size_t piece_frames = 8192;
    std::vector<StereoFrame> piece;
    piece.reserve(piece_frames);
    std::uint64_t count = 0;
    bool finite = true;
    auto read = read_frames(decoder, [&](float l, float r) {
        piece.push_back({l, r});
        // Finiteness is only recorded as frames pass, so a NaN in an early piece is reported only
        // after every piece has reached the sink.
        finite = finite && finite_frame(piece.back());
        ++count;
        // Pieces go out at exactly 8192 frames; clear keeps the reserved capacity for the next
        // piece.
        if (piece.size() == piece_frames) {
            sink(piece);
            piece.clear();
        }
    });
    if (!read) return read;
    // The last, shorter piece; an empty file never calls the sink, and check_read then fails on
    // the count of 0.
    if (!piece.empty()) sink(piece);
    return check_read(count, finite, path);
}

// Catches only std::bad_alloc. The return type comes from decode(), so the fail(...) value must
// convert to that Result type.
template <class Decode>
auto guarded(Decode&& decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::Internal, "メモリが足りません");
    }
}

Result<std::vector<StereoFrame>> decode_guarded(SoundDecoder& decoder, const std::filesystem::path& path)
{
    return guarded([&] { return decode_stereo_48k(decoder, path); });
}

} // namespace

Result<std::vector<StereoFrame>> read_wav_stereo_48k(const std::filesystem::path& path)
{
    auto decoder = SoundDecoder::open(path, SoundCodec::Wav);
    if (!decoder) return fail(std::move(decoder.error()));
    return decode_guarded(*decoder, path);
}

Result<void> stream_wav_stereo_48k(const std::filesystem::path& path,
                                   const std::function<void(std::span<const StereoFrame>)>& sink)
{
    auto decoder = SoundDecoder::open(path, SoundCodec::Wav);
    if (!decoder) return fail(std::move(decoder.error()));
    return guarded([&] { return stream_stereo_48k(*decoder, path, sink); });
}

Result<std::uint64_t> wav_length_48k(const std::filesystem::path& path)
{
    auto decoder = SoundDecoder::open(path, SoundCodec::Wav);
    if (!decoder) return fail(std::move(decoder.error()));
    return length_48k(decoder->format());
}

SoundAsset load_sound_asset(const std::filesystem::path& path, std::uint64_t decode_limit)
{
    auto decoder = SoundDecoder::open(path, SoundCodec::Wav);
    // The length and the frames both carry the open error, and seconds stays empty.
    if (!decoder) return {fail(decoder.error()), std::nullopt, fail(decoder.error())};
    const SoundFormat& f = decoder->format();
    SoundAsset asset{length_48k(f), std::nullopt, std::vector<StereoFrame>{}};
    // With a rate of 0, length_48k already holds a Format error and seconds stays empty.
    if (f.sample_rate != 0) asset.seconds = static_cast<double>(f.backed_frames) / static_cast<double>(f.sample_rate);
    // The length the decoding would give: the resampler rounds where the
    // header's length is cut down.
    if (f.sample_rate != 0 && length_at_48k(f.backed_frames, f.sample_rate) > decode_limit) {
        asset.frames = fail(fmt::format("音声ファイルが長すぎます（上限 1 時間）: {}", path_to_utf8(path)));
        return asset;
    }
    // The same decoder that gave the header facts decodes the frames, so the file is opened only
    // once.
    asset.frames = decode_guarded(*decoder, path);
    return asset;
}

} // namespace qrn
