/*
 * Implements the audio checks: ffmpeg arguments for decoding, the conversion of little-endian
 * float bytes into samples, and the streamed alignment comparison. ReferenceScan reads the mix
 * once, and its finish() picks the comparison window. DecodedScan must be built from that summary
 * before any decoded samples are fed, because it copies only the stretch around the window.
 * alignment_findings then judges the lengths and the lag that stretch_lag finds. check_av_length
 * compares the picture length with the sound length in exact integer arithmetic.
 */
#include "qrn-video/audio_check.hpp"

#include "qrn-video/wide_int.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace qrn {

namespace {

// NaN never counts as sound, because every comparison with it is false.
bool sounds(float sample) { return std::fabs(sample) >= SILENCE_LEVEL; }

float f32_from(const unsigned char* b)
{
    // The bytes are put together as little-endian whatever the host's byte order, then
    // reinterpreted as the float's bits.
    const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16
        | std::uint32_t{b[3]} << 24;
    return std::bit_cast<float>(bits);
}

} // namespace

std::vector<std::string> decode_audio_args(std::string_view path)
{
    // The output "-" is standard output, as raw f32le with no container, which is the form
    // f32_samples_from_bytes and F32Stream read.
    return {"-nostdin", "-hide_banner", "-n", "-v",  "error", "-protocol_whitelist", "file", "-i", std::string(path),
            "-map",     "0:a",          "-ac", "1",  "-ar",   "48000",               "-f",   "f32le", "-"};
}

std::vector<float> f32_samples_from_bytes(std::string_view bytes)
{
    std::vector<float> samples(bytes.size() / 4);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = f32_from(data + 4 * i);
    return samples;
}

bool is_silent(std::span<const float> samples) { return std::ranges::none_of(samples, sounds); }

void F32Stream::decode(std::string_view bytes, std::vector<float>& samples)
{
    samples.clear();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (carried_ > 0 && carried_ < 4 && pos < bytes.size()) carry_[carried_++] = data[pos++];
    if (carried_ == 4) {
        samples.push_back(f32_from(carry_));
        carried_ = 0;
    }
    for (; pos + 4 <= bytes.size(); pos += 4) samples.push_back(f32_from(data + pos));
    while (pos < bytes.size()) carry_[carried_++] = data[pos++];
}

void ReferenceScan::feed(std::span<const float> samples)
{
    for (const float x : samples) {
        // head_ keeps the first ANALYSIS_WINDOW samples, and head_energy_ their summed squares,
        // for the loudness test in finish.
        if (length_ < ANALYSIS_WINDOW) {
            head_.push_back(x);
            head_energy_ += static_cast<double>(x) * static_cast<double>(x);
        }
        if (!sounded_ && sounds(x)) {
            sounded_ = true;
            first_sound_ = length_;
        }
        // from_sound_ begins with the first sounding sample itself, so its index 0 matches
        // first_sound_.
        if (sounded_ && from_sound_.size() < ANALYSIS_WINDOW) from_sound_.push_back(x);
        ++length_;
    }
}

ReferenceSummary ReferenceScan::finish() &&
{
    ReferenceSummary summary;
    summary.length = length_;
    summary.silent = !sounded_;
    // A silent mix keeps no window, so alignment_findings judges only its length.
    if (summary.silent) return summary;
    // head_ cannot be empty here, because a sounding sample was seen. When the opening ten seconds
    // have an RMS below SILENCE_LEVEL, the window moves to the first sound and window_start
    // records where it begins.
    const double rms = std::sqrt(head_energy_ / static_cast<double>(head_.size()));
    if (rms < static_cast<double>(SILENCE_LEVEL)) {
        summary.window_start = first_sound_;
        summary.window = std::move(from_sound_);
    } else {
        summary.window = std::move(head_);
    }
    return summary;
}

DecodedScan::DecodedScan(const ReferenceSummary& reference, std::size_t max_lag)
{
    if (reference.silent) return;
    // The stretch begins max_lag samples before the window, which may be a negative index. For
    // example, window_start 0 with max_lag 2048 gives -2048, and those first 2048 entries stay
    // zero.
    stretch_start_ = static_cast<std::int64_t>(reference.window_start) - static_cast<std::int64_t>(max_lag);
    stretch_.assign(reference.window.size() + 2 * max_lag, 0.0f);
}

void DecodedScan::feed(std::span<const float> samples)
{
    // Samples are indexed by their position in the whole decoded stream. from and to intersect
    // this piece with the stretch, and the range is empty when from ≥ to, so pieces of any size
    // fill the stretch just as one whole buffer would.
    const auto first = static_cast<std::int64_t>(length_);
    length_ += samples.size();
    if (stretch_.empty()) return;
    // The part of this piece that falls into the stretch.
    const std::int64_t from = std::max(first, stretch_start_);
    const std::int64_t to = std::min(first + static_cast<std::int64_t>(samples.size()),
                                     stretch_start_ + static_cast<std::int64_t>(stretch_.size()));
    for (std::int64_t i = from; i < to; ++i)
        stretch_[static_cast<std::size_t>(i - stretch_start_)] = samples[static_cast<std::size_t>(i - first)];
}

std::vector<std::string> alignment_findings(const ReferenceSummary& reference, const DecodedScan& decoded)
{
    std::vector<std::string> findings;
    const std::uint64_t a = reference.length;
    const std::uint64_t b = decoded.length();
    // The larger length minus the smaller, so the unsigned subtraction cannot wrap.
    const std::uint64_t difference = a > b ? a - b : b - a;
    if (difference > LENGTH_TOLERANCE)
        findings.push_back(fmt::format("音声の長さが参照と {} サンプル違います(許容 {})", difference, LENGTH_TOLERANCE));
    if (reference.silent) return findings;
    const std::int64_t lag = stretch_lag(reference.window, decoded.stretch(), MAX_LAG);
    if (lag > LAG_TOLERANCE || lag < -LAG_TOLERANCE)
        findings.push_back(fmt::format("音声が参照とずれています({} サンプル、許容 ±{})", lag, LAG_TOLERANCE));
    return findings;
}

std::vector<std::string> check_audio_alignment(std::span<const float> reference, std::span<const float> decoded)
{
    // The summary must exist before the decoded scan is built, because it fixes where the stretch
    // lies.
    ReferenceScan scan;
    scan.feed(reference);
    const ReferenceSummary summary = std::move(scan).finish();
    DecodedScan decoded_scan(summary);
    decoded_scan.feed(decoded);
    return alignment_findings(summary, decoded_scan);
}

std::int64_t cross_correlation_lag(std::span<const float> window, std::span<const float> decoded, std::size_t start,
                                   std::size_t max_lag)
{
    std::vector<float> stretch(window.size() + 2 * max_lag, 0.0f);
    // The stretch has the same layout as DecodedScan's: positions outside the decoded buffer stay
    // zero.
    const auto origin = static_cast<std::int64_t>(start) - static_cast<std::int64_t>(max_lag);
    for (std::size_t i = 0; i < stretch.size(); ++i) {
        const std::int64_t index = origin + static_cast<std::int64_t>(i);
        if (index >= 0 && index < static_cast<std::int64_t>(decoded.size()))
            stretch[i] = decoded[static_cast<std::size_t>(index)];
    }
    return stretch_lag(window, stretch, max_lag);
}

std::vector<std::string> check_av_length(std::int64_t frames, std::uint32_t fps, std::uint64_t samples)
{
    // frames/fps is compared with samples/48000 by cross-multiplying, so no division rounds. The
    // tolerance of one frame plus 1024 samples becomes 1024×fps + 48000 in the same units. For
    // example, 300 frames at 30 fps against 480000 samples gives 14,400,000 − 14,400,000 = 0,
    // which passes.
    const Wide x = Wide{frames} * 48'000 - Wide{samples} * fps;
    const Wide tolerance = Wide{1024} * fps + 48'000;
    if (x <= tolerance && -x <= tolerance) return {};
    return {fmt::format("映像({} コマ、{}fps)と音声({} サンプル)の長さの差が 1 コマ + 1024 サンプルを超えています", frames, fps,
                        samples)};
}

} // namespace qrn
