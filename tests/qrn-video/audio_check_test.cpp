/*
 * Tests the audio checks. check_audio_alignment reports a length difference beyond 1024 samples
 * and, unless the reference is silent, a cross-correlation lag beyond ±2 samples; check_av_length
 * compares video frames with audio samples. For streaming, ReferenceScan is fed the reference in
 * pieces and then finished once into a ReferenceSummary holding a window from the first sound. A
 * DecodedScan built from that summary keeps only the decoded samples around the window, which
 * alignment_findings then compares. The byte decoders and ffmpeg arguments turn a container's
 * audio into mono floats.
 */
#include "qrn-video/audio_check.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace qrn {
namespace {

using Findings = std::vector<std::string>;

// A fixed seed gives the same noise on each run, so each failure can be repeated.
std::vector<float> noise(std::size_t n, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> out(n);
    for (float& x : out) x = level(random);
    return out;
}

// The signal moved later by `delay` samples (earlier when negative), same length.
std::vector<float> shifted(const std::vector<float>& in, std::ptrdiff_t delay)
{
    std::vector<float> out(in.size(), 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(i) - delay;
        if (from >= 0 && from < static_cast<std::ptrdiff_t>(in.size())) out[i] = in[static_cast<std::size_t>(from)];
    }
    return out;
}

TEST(AudioAlignment, LagsWithinAndBeyondTheTolerance)
{
    const auto reference = noise(96'000);
    struct Case { std::ptrdiff_t delay; Findings findings; };
    // Shifts of up to 2 samples either way pass; the lag is reported with its sign, positive when
    // the decoded sound is late, up to 2048.
    const Case cases[] = {
        {0, {}},
        {2, {}},
        {-2, {}},
        {3, {"音声が参照とずれています(3 サンプル、許容 ±2)"}},
        {-3, {"音声が参照とずれています(-3 サンプル、許容 ±2)"}},
        {2048, {"音声が参照とずれています(2048 サンプル、許容 ±2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(check_audio_alignment(reference, shifted(reference, c.delay)), c.findings);
        EXPECT_EQ(cross_correlation_lag(reference, shifted(reference, c.delay), 0, MAX_LAG), c.delay);
    }
}

TEST(AudioAlignment, LengthTolerance)
{
    const auto reference = noise(20'000);
    const auto shorter = [&](std::size_t n) { return std::vector<float>(reference.begin(), reference.end() - static_cast<std::ptrdiff_t>(n)); };
    // Removing 1024 samples is within tolerance and 1025 is reported; adding 1025 is reported the
    // same way, so the difference counts in either direction.
    EXPECT_EQ(check_audio_alignment(reference, shorter(1024)), Findings{});
    EXPECT_EQ(check_audio_alignment(reference, shorter(1025)), Findings{"音声の長さが参照と 1025 サンプル違います(許容 1024)"});
    std::vector<float> longer = reference;
    longer.resize(reference.size() + 1025, 0.0f);
    EXPECT_EQ(check_audio_alignment(reference, longer), Findings{"音声の長さが参照と 1025 サンプル違います(許容 1024)"});
}

TEST(AudioAlignment, SilentReferenceSkipsTheLag)
{
    const std::vector<float> silent(30'000, 0.0f);
    EXPECT_TRUE(is_silent(silent));
    // A silent reference gives no lag finding even against unrelated noise, but the length
    // difference of 30,000 − 28,000 = 2,000 samples is still reported.
    EXPECT_EQ(check_audio_alignment(silent, noise(30'000)), Findings{});
    EXPECT_EQ(check_audio_alignment(silent, noise(28'000)), Findings{"音声の長さが参照と 2000 サンプル違います(許容 1024)"});
    EXPECT_EQ(check_audio_alignment({}, {}), Findings{});
    // Just below the level everywhere counts as silent.
    EXPECT_EQ(check_audio_alignment(std::vector<float>(30'000, 0.000999f), noise(30'000)), Findings{});
}

TEST(AudioAlignment, AllZeroDecodedStretchGivesTheFirstLag)
{
    // Against an all-zero decode every lag correlates equally, and the first lag tried, -2048,
    // wins the tie, so the check reports it.
    EXPECT_EQ(cross_correlation_lag(noise(10'000), std::vector<float>(10'000, 0.0f), 0, MAX_LAG), -2048);
    EXPECT_EQ(check_audio_alignment(noise(10'000), std::vector<float>(10'000, 0.0f)),
              Findings{"音声が参照とずれています(-2048 サンプル、許容 ±2)"});
}

TEST(AudioAlignment, QuietStartCorrelatesFromTheFirstSound)
{
    // Ten quiet seconds and more; the voice comes at sample 700,000.
    std::vector<float> reference(1'300'000, 0.0f);
    const auto voice = noise(600'000, 11);
    std::copy(voice.begin(), voice.end(), reference.begin() + 700'000);

    // feed comes before finish, which is called on an rvalue so the scan is used up; the summary
    // keeps the total length and ANALYSIS_WINDOW samples from the first sound at 700,000.
    ReferenceScan scan;
    scan.feed(reference);
    const ReferenceSummary summary = std::move(scan).finish();
    EXPECT_FALSE(summary.silent);
    EXPECT_EQ(summary.length, 1'300'000u);
    EXPECT_EQ(summary.window_start, 700'000u);
    ASSERT_EQ(summary.window.size(), ANALYSIS_WINDOW);
    EXPECT_EQ(summary.window.front(), voice.front());

    EXPECT_EQ(check_audio_alignment(reference, shifted(reference, 2)), Findings{});
    EXPECT_EQ(check_audio_alignment(reference, shifted(reference, -3)),
              Findings{"音声が参照とずれています(-3 サンプル、許容 ±2)"});
}

TEST(AudioAlignment, LoudFirstSecondsUseTheFirstWindow)
{
    const auto reference = noise(600'000);
    ReferenceScan scan;
    scan.feed(reference);
    const ReferenceSummary summary = std::move(scan).finish();
    EXPECT_EQ(summary.window_start, 0u);
    EXPECT_EQ(summary.window.size(), ANALYSIS_WINDOW);
}

TEST(AudioAlignment, StreamingInPiecesKeepsOnlyTheStretch)
{
    std::vector<float> reference(600'000, 0.0f);
    const auto voice = noise(100'000, 3);
    std::copy(voice.begin(), voice.end(), reference.begin() + 500'000);
    const auto decoded = shifted(reference, 5);

    ReferenceScan whole;
    whole.feed(reference);
    const ReferenceSummary one = std::move(whole).finish();
    ReferenceScan pieces;
    // Feeding 7919-sample pieces must give the same summary as one feed, whatever point each piece
    // ends at.
    for (std::size_t at = 0; at < reference.size(); at += 7919)
        pieces.feed(std::span(reference).subspan(at, std::min<std::size_t>(7919, reference.size() - at)));
    const ReferenceSummary many = std::move(pieces).finish();
    EXPECT_EQ(many.window_start, 500'000u);
    EXPECT_EQ(many.window_start, one.window_start);
    EXPECT_EQ(many.window, one.window);
    EXPECT_EQ(many.length, one.length);

    DecodedScan scan(many);
    for (std::size_t at = 0; at < decoded.size(); at += 4099)
        scan.feed(std::span(decoded).subspan(at, std::min<std::size_t>(4099, decoded.size() - at)));
    EXPECT_EQ(scan.length(), decoded.size());
    // The window is cut short by the reference's end (600,000 − 500,000 = 100,000 samples), and
    // the stretch adds MAX_LAG on each side, so stretch[0] is decoded sample 500,000 − MAX_LAG.
    ASSERT_EQ(scan.stretch().size(), 100'000u + 2 * MAX_LAG);
    EXPECT_EQ(scan.stretch()[0], decoded[500'000 - MAX_LAG]);
    // The decode is 5 samples late, so the voice's first sample sits MAX_LAG + 5 in.
    EXPECT_EQ(scan.stretch()[MAX_LAG + 5], voice[0]);
    EXPECT_EQ(scan.stretch().back(), 0.0f); // past the decoded sound
    EXPECT_EQ(alignment_findings(many, scan), Findings{"音声が参照とずれています(5 サンプル、許容 ±2)"});
}

TEST(AudioAlignment, StretchBeyondTheDecodedSoundIsZero)
{
    // The window starts at 0, so the stretch begins 2048 samples before the
    // decoded sound; a short decode leaves its end empty too.
    const auto reference = noise(5'000);
    ReferenceScan scan;
    scan.feed(reference);
    const ReferenceSummary summary = std::move(scan).finish();
    DecodedScan decoded(summary);
    decoded.feed(std::span(reference).first(100));
    const auto stretch = decoded.stretch();
    ASSERT_EQ(stretch.size(), 5'000u + 2 * MAX_LAG);
    EXPECT_EQ(stretch[MAX_LAG - 1], 0.0f);
    EXPECT_EQ(stretch[MAX_LAG], reference[0]);
    EXPECT_EQ(stretch[MAX_LAG + 99], reference[99]);
    EXPECT_EQ(stretch[MAX_LAG + 100], 0.0f);
}

TEST(AvLength, OneFrameAndTolerance)
{
    // 900 frames at 30 fps last 30 s, 1,440,000 samples at 48,000 per second; one frame is 1,600
    // samples, so with 1,024 more the limit is ±2,624 and these three pass.
    for (std::uint64_t samples : {1'437'376u, 1'440'000u, 1'442'624u}) EXPECT_EQ(check_av_length(900, 30, samples), Findings{}) << samples;
    EXPECT_EQ(check_av_length(900, 30, 1'437'375),
              Findings{"映像(900 コマ、30fps)と音声(1437375 サンプル)の長さの差が 1 コマ + 1024 サンプルを超えています"});
    EXPECT_EQ(check_av_length(900, 30, 1'442'625).size(), 1u);
    EXPECT_EQ(check_av_length(0, 120, 0), Findings{});
    EXPECT_EQ(check_av_length(std::numeric_limits<std::int64_t>::max(), 120, 0).size(), 1u);
}

TEST(DecodedBytes, LittleEndianFloats)
{
    std::string bytes(7, '\0');
    const float one = 1.0f;
    std::memcpy(bytes.data(), &one, 4);
    // Seven bytes hold one whole float; the three left over are dropped, as all of "abc" is.
    EXPECT_EQ(f32_samples_from_bytes(bytes), std::vector<float>{1.0f});
    EXPECT_EQ(f32_samples_from_bytes(std::string("\x00\x00\x80\xbf", 4)), std::vector<float>{-1.0f});
    EXPECT_TRUE(f32_samples_from_bytes("abc").empty());

    // Pieces of any size give the same samples, and a trailing part is dropped.
    const auto values = noise(100);
    std::string all(values.size() * 4 + 2, '\x7f');
    std::memcpy(all.data(), values.data(), values.size() * 4);
    // Sizes 1, 3 and 5 split floats across feeds, so F32Stream must carry partial bytes into the
    // next feed; the two trailing 0x7f bytes never form a sample.
    for (std::size_t piece : {1u, 3u, 5u, 4u, 401u}) {
        F32Stream stream;
        std::vector<float> got;
        for (std::size_t at = 0; at < all.size(); at += piece)
            stream.feed(std::string_view(all).substr(at, piece),
                        [&](std::span<const float> s) { got.insert(got.end(), s.begin(), s.end()); });
        EXPECT_EQ(got, values) << piece;
    }
}

TEST(Silence, Level)
{
    EXPECT_TRUE(is_silent({}));
    // The threshold is 0.001 in magnitude: anything below it, of either sign, is silent, and an
    // empty signal is too.
    EXPECT_TRUE(is_silent(std::vector<float>{0.0f, 0.000999f, -0.000999f}));
    EXPECT_FALSE(is_silent(std::vector<float>{0.0f, -0.001f}));
    EXPECT_FALSE(is_silent(std::vector<float>{0.001f}));
}

TEST(DecodeAudioArgs, MonoFloatsOnStandardOutput)
{
    // ffmpeg reads only the file protocol, refuses to overwrite (-n), maps the input's audio,
    // downmixes to one channel at 48,000 Hz and writes raw little-endian 32-bit floats to standard
    // output.
    EXPECT_EQ(decode_audio_args("output.tmp.mp4"),
              (std::vector<std::string>{"-nostdin", "-hide_banner", "-n", "-v", "error", "-protocol_whitelist", "file",
                                        "-i", "output.tmp.mp4", "-map", "0:a", "-ac", "1", "-ar", "48000", "-f",
                                        "f32le", "-"}));
}

} // namespace
} // namespace qrn
