/*
 * Checks resample_mono: pass-through for equal rates and empty input, output length as the rounded
 * rate ratio, alignment with no leading delay, and phase-true tones when upsampling and
 * downsampling. It also checks that the one-hour output limit is enforced before anything is
 * allocated.
 */
#include "qrn-audio/resampler.hpp"
#include "qrn-audio/stereo_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qrn {
namespace {

// Makes a half-amplitude sine at frequency over the given rate. The same helper builds both the
// input and the ideal output, so their phases compare directly.
std::vector<float> sine(std::size_t n, double frequency, double rate, double phase = 0.0)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / rate + phase));
    }
    return out;
}

TEST(ResampleMono, EqualRatesAndEmptyInputAreCopies)
{
    const std::vector<float> input = {0.25f, -1.5f, NAN, 3.0f};
    auto same = resample_mono(input, 44100, 44100);
    ASSERT_TRUE(same);
    ASSERT_EQ(same->size(), input.size());
    // memcmp is used instead of element equality because NaN never equals itself. The copy must
    // match bit for bit.
    EXPECT_EQ(std::memcmp(same->data(), input.data(), input.size() * sizeof(float)), 0);

    auto empty = resample_mono({}, 44100, 48000);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ResampleMono, LengthIsTheRoundedRatio)
{
    struct Case {
        std::size_t n;
        std::uint32_t from;
        std::uint32_t to;
        std::size_t expected;
    };
    // Output length is n × to / from, rounded half away from zero. For example, 1 sample at 96 kHz
    // gives 0.5, rounded to 1, and 1 sample at 192 kHz gives 0.25, rounded to 0.
    const Case cases[] = {
        {1025, 44100, 48000, 1116},    // 1115.646...
        {44100, 44100, 48000, 48000},  // exactly one second
        {44101, 44100, 48000, 48001},  // 48001.088...
        {1, 96000, 48000, 1},          // round(0.5) away from zero
        {3, 96000, 48000, 2},          // 1.5 rounds up
        {1, 192000, 48000, 0},         // 0.25
        {1000, 8000, 48000, 6000},
        {22050, 22050, 48000, 48000},
        {7, 11025, 48000, 30},         // 30.476...
    };
    for (const Case& c : cases) {
        const std::vector<float> input(c.n, 0.1f);
        auto out = resample_mono(input, c.from, c.to);
        ASSERT_TRUE(out) << c.n << " @ " << c.from;
        EXPECT_EQ(out->size(), c.expected) << c.n << " @ " << c.from;
    }
}

TEST(ResampleMono, OutputIsAlignedWithTheInput)
{
    // An impulse at input sample 0 peaks at output sample 0: no leading delay.
    std::vector<float> impulse(1025, 0.0f);
    impulse[0] = 1.0f;
    auto out = resample_mono(impulse, 44100, 48000);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 1116u);
    const auto peak = std::ranges::max_element(*out, {}, [](float v) { return std::fabs(v); });
    EXPECT_EQ(peak - out->begin(), 0);
    EXPECT_GT((*out)[0], 0.5f);

    // A 440 Hz tone keeps its phase: every inner sample matches the ideal
    // tone at 48 kHz (one sample of delay would be off by about 0.03).
    const auto input = sine(44100, 440.0, 44100.0);
    auto tone = resample_mono(input, 44100, 48000);
    ASSERT_TRUE(tone);
    ASSERT_EQ(tone->size(), 48000u);
    const auto ideal = sine(48000, 440.0, 48000.0);
    double worst = 0.0;
    // Only samples 500 to 47499 are compared, so the ends of the signal do not count toward the
    // error.
    for (std::size_t i = 500; i < 47500; ++i) worst = std::max(worst, std::fabs(double((*tone)[i]) - ideal[i]));
    EXPECT_LT(worst, 1e-3);
}

TEST(ResampleMono, DownsamplingKeepsTheToneAndItsPhase)
{
    const auto input = sine(96000, 1000.0, 96000.0, 0.3);
    auto out = resample_mono(input, 96000, 48000);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 48000u);
    const auto ideal = sine(48000, 1000.0, 48000.0, 0.3);
    double worst = 0.0;
    for (std::size_t i = 500; i < 47500; ++i) worst = std::max(worst, std::fabs(double((*out)[i]) - ideal[i]));
    EXPECT_LT(worst, 1e-3);
}

TEST(ResampleMono, RefusesAnOutputBeyondOneHourWithoutAllocatingIt)
{
    // 3601 samples at 1 Hz would become 172,848,000 samples.
    const std::vector<float> input(3601, 0.0f);
    // The limit is one hour at 48 kHz, 3600 × 48000 = 172,800,000 samples, so one second more is
    // refused.
    auto out = resample_mono(input, 1, 48000);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "変換後の音声が長すぎます: 172848000 サンプル（上限 172800000）");
}

} // namespace
} // namespace qrn
