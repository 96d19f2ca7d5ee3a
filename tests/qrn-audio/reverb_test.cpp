/*
 * Covers the late-reverberation pieces: a noise impulse response cached per rounded time and
 * pre-delay, convolution into stereo frames with a wet ratio, and a distance-based air-absorption
 * low-pass. It also covers the fixed calibration signal, loudness compensation with its cache, and
 * the poisoning mutex. The caches are passed in explicitly, so each test starts empty and can
 * count entries.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qrn-audio/loudness.hpp"
#include "qrn-audio/poison_mutex.hpp"
#include "qrn-audio/reverb.hpp"

namespace qrn {
namespace {

double energy(const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x) e += double(v) * double(v);
    return e;
}

TEST(LateReverbIr, EveryChannelHasUnitEnergyAndItsOwnNoise)
{
    IrCache cache(48000);
    for (const auto& [rt60, pre_delay] : {std::pair{0.05, std::uint64_t{0}}, std::pair{0.2682, std::uint64_t{567}},
                                          std::pair{1.5, std::uint64_t{2400}}}) {
        const auto ir = late_reverb_ir(cache, rt60, pre_delay);
        ASSERT_TRUE(ir) << rt60;
        // The expected length is rt60 rounded to four decimals, times 48000, truncated. For 0.2682
        // that is 12873.6, so 12873 samples follow the 567-sample pre-delay.
        const std::size_t n = static_cast<std::size_t>(std::round(rt60 * 10000) / 10000 * 48000);
        EXPECT_EQ((*ir)->left.size(), pre_delay + n);
        EXPECT_NEAR(energy((*ir)->left), 1.0, 1e-5);
        EXPECT_NEAR(energy((*ir)->right), 1.0, 1e-5);
        // The right channel continues the left's random sequence.
        EXPECT_NE((*ir)->left, (*ir)->right);
        // The envelope decays about 60 dB over the reverberation time.
        const auto& l = (*ir)->left;
        double head = 0.0, tail = 0.0;
        for (std::size_t i = 0; i < n / 10; ++i) {
            head += double(l[pre_delay + i]) * l[pre_delay + i];
            tail += double(l[l.size() - n / 10 + i]) * l[l.size() - n / 10 + i];
        }
        // Compares the energy of the first and last tenth of the decay after the pre-delay. More
        // than 45 dB between them shows a decaying envelope.
        EXPECT_GT(10 * std::log10(head / tail), 45.0) << rt60;
    }
    EXPECT_EQ(cache.size(), 3u);
}

TEST(LateReverbIr, IsMadeOncePerRoundedTimeAndPreDelay)
{
    IrCache cache(48000);
    const auto a = late_reverb_ir(cache, 0.2682, 567);
    const auto b = late_reverb_ir(cache, 0.268203, 567);
    const auto c = late_reverb_ir(cache, 0.2682, 568);
    ASSERT_TRUE(a && b && c);
    // 0.268203 rounds to 0.2682 and shares the cached response object. A one-sample change in
    // pre-delay makes a new response.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_NE(a->get(), c->get());
    EXPECT_EQ(cache.size(), 2u);

    IrCache other(48000);
    const auto again = late_reverb_ir(other, 0.2682, 567);
    ASSERT_TRUE(again);
    // A second cache regenerates identical samples, so the noise depends only on the key and not
    // on what the cache held before.
    EXPECT_EQ((*again)->left, (*a)->left);
    EXPECT_EQ((*again)->right, (*a)->right);
}

TEST(LateReverbIr, RefusesTimesItCannotHold)
{
    IrCache cache(48000);
    // NaN, a negative time and 3601 s, one second past an hour, are all refused.
    for (double rt60 : {std::numeric_limits<double>::quiet_NaN(), -1.0, 3601.0}) {
        const auto ir = late_reverb_ir(cache, rt60, 0);
        ASSERT_FALSE(ir);
        EXPECT_EQ(ir.error().root().rfind("残響の長さが範囲外です(rt60=", 0), 0u) << ir.error().root();
    }
}

TEST(ConvolveReverb, MixesDryAndReverberatedByTheWetRatio)
{
    IrCache cache(48000);
    const auto ir = late_reverb_ir(cache, 0.05, 10);
    ASSERT_TRUE(ir);
    const std::size_t length = (*ir)->left.size() + 100;
    std::vector<StereoFrame> frames(length, StereoFrame{0, 0});
    frames[0] = {1.0f, 0.5f}; // impulses: the output is the response itself
    const float wet = 0.3f;
    ASSERT_TRUE(convolve_reverb(cache, frames, 0.05, 10, wet));
    // Frame 0 mixes the dry impulse scaled by 1 − wet with the response scaled by wet × 0.18.
    // Later frames hold only the wet part, because the input is zero there.
    EXPECT_NEAR(frames[0].left, 1.0f * (1.0f - wet) + (*ir)->left[0] * (wet * 0.18f), 1e-6);
    for (std::size_t i = 1; i < (*ir)->left.size(); i += 97) {
        EXPECT_NEAR(frames[i].left, (*ir)->left[i] * (wet * 0.18f), 1e-6) << i;
        EXPECT_NEAR(frames[i].right, 0.5f * (*ir)->right[i] * (wet * 0.18f), 1e-6) << i;
    }
    // An impulse leaves nothing past the response length, so the last frame, 99 past its end, is
    // near 0.
    EXPECT_NEAR(frames[length - 1].left, 0.0f, 1e-6);
}

TEST(ConvolveReverb, WetZeroOrNoFramesChangeNothingAndMakeNoResponse)
{
    IrCache cache(48000);
    std::vector<StereoFrame> frames{{0.25f, -0.5f}, {1.0f, 0.0f}};
    const auto before = frames;
    EXPECT_TRUE(convolve_reverb(cache, frames, 0.3, 0, 0.0f));
    EXPECT_TRUE(convolve_reverb(cache, {}, 0.3, 0, 0.5f));
    EXPECT_EQ(frames, before);
    // Neither call builds a response, so the cache stays empty.
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ConvolveReverb, WetRatioMustLieWithinLimits)
{
    IrCache cache(48000);
    std::vector<StereoFrame> frames(10, StereoFrame{0.1f, 0.1f});
    // 0.9 is the highest accepted ratio. A ratio just above it, a negative one, NaN and infinity
    // are all refused, with the value shown in the message.
    EXPECT_TRUE(convolve_reverb(cache, frames, 0.05, 0, 0.9f));
    const std::pair<float, std::string> refused[] = {
        {0.91f, "残響の混合比が範囲外です: 0.91"},
        {-0.1f, "残響の混合比が範囲外です: -0.1"},
        {std::numeric_limits<float>::quiet_NaN(), "残響の混合比が範囲外です: NaN"},
        {std::numeric_limits<float>::infinity(), "残響の混合比が範囲外です: inf"},
    };
    for (const auto& [wet, message] : refused) {
        const auto done = convolve_reverb(cache, frames, 0.05, 0, wet);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().to_string(), message);
    }
}

TEST(AirAbsorption, LowPassesByDistance)
{
    const std::vector<float> step(2000, 1.0f);
    // A zero or negative coefficient returns the input unchanged.
    EXPECT_EQ(air_absorption_lowpass(step, 10.0, 48000, 0.0), step);
    EXPECT_EQ(air_absorption_lowpass(step, 10.0, 48000, -1.0), step);

    const double fc = air_absorption_cutoff(1.0, 48000, 0.05);
    const double rc = 1.0 / (2.0 * std::numbers::pi * fc);
    // This is a one-pole RC low-pass with a = dt / (rc + dt). A unit step gives a at sample 0 and
    // a + a(1 − a) at sample 1, then rises toward 1.
    const auto a = static_cast<float>((1.0 / 48000) / (rc + 1.0 / 48000));
    const auto near = air_absorption_lowpass(step, 1.0, 48000, 0.05);
    ASSERT_EQ(near.size(), step.size());
    EXPECT_EQ(near[0], a);
    EXPECT_EQ(near[1], a + a * (1.0f - a));
    EXPECT_NEAR(near.back(), 1.0f, 1e-6);
    // Farther means a lower cut-off: a slower rise.
    const auto far = air_absorption_lowpass(step, 100.0, 48000, 0.05);
    EXPECT_LT(far[0], near[0]);
    // At 100 m with coefficient 0.05 the cutoff is 24000 / 6 = 4000 Hz, lower than at 1 m.
    EXPECT_EQ(air_absorption_cutoff(100.0, 48000, 0.05), 24000.0 / 6.0);
}

TEST(CalibrationSignal, IsFixedPinkNoiseAtMinus23Lufs)
{
    const auto a = calibration_signal(CALIBRATION_SEED);
    const auto b = calibration_signal(CALIBRATION_SEED);
    ASSERT_EQ(a.size(), CALIBRATION_LENGTH);
    EXPECT_EQ(a, b);
    const auto loudness = loudness_mono(a);
    ASSERT_TRUE(loudness);
    EXPECT_NEAR(*loudness, -23.0, 1e-4);
    EXPECT_NE(calibration_signal(CALIBRATION_SEED + 1), a);
}

TEST(CalibrationFrames, CopyAndSplitChannels)
{
    const std::vector<float> mono{0.5f, -0.25f};
    // Each mono sample is copied to both channels, followed by 3 frames of zero padding.
    const auto frames = stereo_calibration_frames(mono, 3);
    const std::vector<StereoFrame> expected{{0.5f, 0.5f}, {-0.25f, -0.25f}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(frames, expected);
    const std::vector<StereoFrame> pair{{1, 2}, {3, 4}};
    EXPECT_EQ(extract_stereo_channel(pair, 0), (std::vector<float>{1, 3}));
    EXPECT_EQ(extract_stereo_channel(pair, 1), (std::vector<float>{2, 4}));
}

TEST(Compensation, GivesTheLoudnessBack)
{
    IrCache ir_cache(48000);
    const CompensationKey key{0.2682, 567, 44, 2};
    const auto gain = reverb_loudness_compensation(ir_cache, 0.05, key);
    ASSERT_TRUE(gain);
    // The same test signal through the same reverberation, times the gain.
    auto frames = stereo_calibration_frames(air_absorption_lowpass(calibration_signal(CALIBRATION_SEED), 1.0, 48000, 0.05),
                                            12873 + 567);
    // The 12873 + 567 frames of padding hold the whole tail of a 0.2682 s response after a
    // 567-sample pre-delay, so the loudness measured after convolution includes that tail.
    const auto before = loudness_stereo(frames);
    ASSERT_TRUE(convolve_reverb(ir_cache, frames, 0.2682, 567, 0.44f));
    for (StereoFrame& f : frames) {
        f.left *= *gain;
        f.right *= *gain;
    }
    EXPECT_NEAR(*loudness_stereo(frames), *before, 1e-4);

    CompensationCache cache;
    const auto cached = cached_compensation_gain(cache, ir_cache, 0.05, key);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, *gain);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(CompensationCache, HoldsAtMostTheLimitAndEmptiesWhenFull)
{
    CompensationCache cache;
    int computed = 0;
    const auto compute = [&] {
        ++computed;
        return Result<float>(0.5f);
    };
    for (std::uint32_t i = 0; i < COMPENSATION_CACHE_LIMIT; ++i)
        ASSERT_TRUE(cache.get_or_compute({0.1, 0, 0, i}, compute));
    EXPECT_EQ(cache.size(), COMPENSATION_CACHE_LIMIT);
    // Key 5 is already cached, so this lookup computes nothing.
    EXPECT_TRUE(cache.get_or_compute({0.1, 0, 0, 5}, compute));
    EXPECT_EQ(computed, int(COMPENSATION_CACHE_LIMIT));
    // A new key arriving at the limit empties the cache before being stored, which leaves one
    // entry. Key 5 must then be computed again, for LIMIT + 2 computations in all.
    EXPECT_TRUE(cache.get_or_compute({0.2, 0, 0, 0}, compute));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.get_or_compute({0.1, 0, 0, 5}, compute));
    EXPECT_EQ(computed, int(COMPENSATION_CACHE_LIMIT) + 2);
}

TEST(CompensationCache, RepeatsAFailureWithoutComputingAgain)
{
    CompensationCache cache;
    int computed = 0;
    const auto failing = [&]() -> Result<float> {
        ++computed;
        Error e("残響の混合比が範囲外です: 2");
        e.context("外側");
        return fail(e);
    };
    const CompensationKey key{0.3, 10, 20, 4};
    const auto first = cache.get_or_compute(key, failing);
    const auto second = cache.get_or_compute(key, failing);
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error().to_string(), "外側: 残響の混合比が範囲外です: 2");
    EXPECT_EQ(second.error().to_string(), first.error().to_string());
    // The failure is stored with its context chain and returned unchanged on the second call.
    EXPECT_EQ(computed, 1);
}

TEST(PoisonMutex, StaysUnusableAfterAHolderThrew)
{
    PoisonMutex<int> value;
    EXPECT_TRUE(value.lock().has_value());
    try {
        auto guard = value.lock();
        **guard = 1;
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    // The exception thrown while the guard was held poisons the mutex, so the later lock returns
    // an empty value.
    EXPECT_FALSE(value.lock().has_value());
}

} // namespace
} // namespace qrn
