/*
 * Checks an engine's output WAV where it lies. The header alone decides whether the file stays as
 * it is and whether it fits within the hour. Otherwise the samples are mixed to mono, resampled to
 * 48 kHz if needed and written back to the same path in the cache layout. The reader lives in an
 * inner scope, so it is closed before that path is rewritten.
 */
#include "qrn-build/engine_output.hpp"

#include "qrn-audio/resampler.hpp"
#include "qrn-audio/sound_length.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-audio/wav_reader.hpp"
#include "qrn-build/cache_wav.hpp"

#include <fmt/format.h>
#include <vector>

namespace qrn {

namespace {

// Only mono 48 kHz files stay as written: float only at 32 bits, integer at 16, 24 or 32. Mono 48
// kHz 8-bit integer, for example, goes through conversion.
bool kept_as_written(const WavFormat& format)
{
    if (format.channels != 1 || format.sample_rate != CACHE_SAMPLE_RATE) return false;
    if (format.kind == SampleKind::Float) return format.bits_per_sample == 32;
    return format.bits_per_sample == 16 || format.bits_per_sample == 24 || format.bits_per_sample == 32;
}

Result<void> check_convertible(const WavFormat& format)
{
    // A zero channel count would divide by zero in mixed_down, and a zero rate would do so in the
    // length conversion.
    if (format.channels == 0 || format.sample_rate == 0)
        return fail(ErrorKind::Format, fmt::format("エンジンの出力の形式が不正です(チャンネル数 {}、{} Hz)",
                                                   format.channels, format.sample_rate));
    const bool is_int = format.kind == SampleKind::Int;
    // Any integer width from 8 to 32 bits is read and converted (20-bit, for example). Float must
    // be 32-bit, so 64-bit float is refused.
    const bool supported = is_int ? format.bits_per_sample >= 8 && format.bits_per_sample <= 32
                                  : format.bits_per_sample == 32;
    if (!supported)
        return fail(ErrorKind::Format, fmt::format("エンジンの出力が対応していない形式です({} {}bit)",
                                                   is_int ? "Int" : "Float", format.bits_per_sample));
    return {};
}

// The output as a voice file at 48 kHz must stay within the hour, like every
// take; judged from the header, before any sample is read.
Result<void> check_length(const WavFormat& format)
{
    // The frame count is scaled to its length at 48 kHz, so a 44.1 kHz file is judged by how long
    // it will be once resampled.
    const std::uint64_t length = length_at_48k(format.frames(), format.sample_rate);
    if (length <= MAX_TRACK_SAMPLES) return {};
    return fail(ErrorKind::Format, fmt::format("エンジンの出力が長すぎます({} 秒、上限 1 時間)", seconds_text(length)));
}

// Every whole frame as the mean of its channels.
Result<std::vector<float>> mixed_down(WavReader& reader)
{
    const std::size_t channels = reader.format().channels;
    std::vector<float> mono;
    mono.reserve(static_cast<std::size_t>(reader.format().frames()));
    auto read = reader.read([&](std::span<const float> samples) {
        // The condition i + channels <= size skips trailing samples in a block that fall short of
        // a whole frame.
        for (std::size_t i = 0; i + channels <= samples.size(); i += channels) {
            double sum = 0.0;
            for (std::size_t c = 0; c < channels; ++c) sum += samples[i + c];
            // The sum is taken in double and divided by the channel count, so stereo (0.5, −0.5)
            // becomes 0.0.
            mono.push_back(static_cast<float>(sum / static_cast<double>(channels)));
        }
    });
    if (!read) return fail(std::move(read.error()));
    return mono;
}

} // namespace

Result<void> accept_engine_output(const std::filesystem::path& path)
{
    std::vector<float> samples;
    std::uint32_t rate = 0;
    {
        auto reader = WavReader::open(path);
        if (!reader) return fail(std::move(reader.error()).context("エンジンの出力を WAV として読めません"));
        const WavFormat format = reader->format();
        const bool kept = kept_as_written(format);
        // Kept formats are valid by definition, so only files that will be converted are checked
        // for convertibility.
        if (!kept)
            if (auto convertible = check_convertible(format); !convertible) return convertible;
        if (auto fits = check_length(format); !fits) return fits;
        // A kept file returns here, after the length check, without any sample being read or the
        // file being written.
        if (kept) return {};
        auto mono = mixed_down(*reader);
        if (!mono) return fail(std::move(mono.error()));
        samples = std::move(*mono);
        rate = format.sample_rate;
    }
    // A file already at 48 kHz but in another width or channel count skips resampling and is only
    // rewritten as float.
    if (rate != CACHE_SAMPLE_RATE) {
        auto resampled = resample_mono(samples, rate, CACHE_SAMPLE_RATE);
        if (!resampled) return fail(std::move(resampled.error()).context("エンジンの出力を 48kHz に変換できません"));
        samples = std::move(*resampled);
    }
    // This comes after resampling, so a file with no frames, or one that resamples to nothing, is
    // refused instead of being written empty.
    if (samples.empty()) return fail(ErrorKind::Format, "エンジンの出力に音声がありません");
    if (auto written = write_wav_mono48k(path, samples); !written)
        return fail(std::move(written.error()).context("変換したエンジンの出力を書けません"));
    return {};
}

} // namespace qrn
