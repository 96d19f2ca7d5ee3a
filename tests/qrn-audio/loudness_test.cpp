#include "qrn-audio/loudness.hpp"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qrn {
namespace {

constexpr double RATE = 48000.0;

// ---- signals of the EBU Tech 3341 kind ----

struct Segment {
    double seconds;
    double dbfs; // peak level of the sine; -inf for silence
    double frequency = 997.0;
};

std::vector<float> tone_segments(const std::vector<Segment>& segments)
{
    std::vector<float> out;
    double phase = 0.0;
    for (const Segment& s : segments) {
        const auto n = static_cast<std::size_t>(std::llround(s.seconds * RATE));
        const double amplitude = std::isinf(s.dbfs) ? 0.0 : std::pow(10.0, s.dbfs / 20.0);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<float>(amplitude * std::sin(phase)));
            phase += 2 * std::numbers::pi * s.frequency / RATE;
        }
    }
    return out;
}

std::vector<StereoFrame> stereo_of(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<StereoFrame> out(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) out[i] = {left[i], right[i]};
    return out;
}

// ---- libebur128, the independent meter ----

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

double ebur128_integrated(const float* interleaved, std::size_t frames, unsigned channels)
{
    std::unique_ptr<ebur128_state, MeterDeleter> meter(ebur128_init(channels, 48000, EBUR128_MODE_I));
    EXPECT_EQ(ebur128_add_frames_float(meter.get(), interleaved, frames), EBUR128_SUCCESS);
    double loudness = 0.0;
    EXPECT_EQ(ebur128_loudness_global(meter.get(), &loudness), EBUR128_SUCCESS);
    return loudness;
}

double ebur128_mono(const std::vector<float>& samples)
{
    return ebur128_integrated(samples.data(), samples.size(), 1);
}

double ebur128_stereo(const std::vector<StereoFrame>& frames)
{
    return ebur128_integrated(&frames.front().left, frames.size(), 2);
}

// ---- the measure written out literally: per-sample powers, then the gates ----

struct Reference {
    static std::vector<double> k_weighted(const std::vector<float>& x)
    {
        // Direct form I, written apart from the measured code.
        const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
        const double a1[3] = {1.0, -1.69065929318241, 0.73248077421585};
        const double b2[3] = {1.0, -2.0, 1.0};
        const double a2[3] = {1.0, -1.99004745483398, 0.99007225036621};
        std::vector<double> mid(x.size()), out(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto in = [&](std::size_t back) { return i >= back ? double(x[i - back]) : 0.0; };
            const auto m = [&](std::size_t back) { return i >= back ? mid[i - back] : 0.0; };
            mid[i] = b1[0] * in(0) + b1[1] * in(1) + b1[2] * in(2) - a1[1] * m(1) - a1[2] * m(2);
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto in = [&](std::size_t back) { return i >= back ? mid[i - back] : 0.0; };
            const auto o = [&](std::size_t back) { return i >= back ? out[i - back] : 0.0; };
            out[i] = b2[0] * in(0) + b2[1] * in(1) + b2[2] * in(2) - a2[1] * o(1) - a2[2] * o(2);
        }
        return out;
    }

    static std::optional<double> gated(const std::vector<double>& powers)
    {
        const std::size_t n = powers.size();
        const auto lk = [](double mean) { return -0.691 + 10 * std::log10(mean); };
        if (n == 0) return std::nullopt;
        if (n < 19200) {
            double sum = 0;
            for (double p : powers) sum += p;
            const double l = lk(sum / n);
            return std::isfinite(l) ? std::optional(l) : std::nullopt;
        }
        std::vector<double> means;
        for (std::size_t b = 0; b < (n - 19200) / 4800 + 1; ++b) {
            double sum = 0;
            for (std::size_t i = b * 4800; i < b * 4800 + 19200; ++i) sum += powers[i];
            means.push_back(sum / 19200);
        }
        std::vector<double> passed;
        for (double m : means) if (lk(m) > -70) passed.push_back(m);
        if (passed.empty()) return std::nullopt;
        double sum = 0;
        for (double m : passed) sum += m;
        const double threshold = lk(sum / passed.size()) - 10;
        std::vector<double> kept;
        for (double m : passed) if (lk(m) > threshold) kept.push_back(m);
        if (kept.empty()) return std::nullopt;
        sum = 0;
        for (double m : kept) sum += m;
        const double l = lk(sum / kept.size());
        return std::isfinite(l) ? std::optional(l) : std::nullopt;
    }

    static std::optional<double> mono(const std::vector<float>& x)
    {
        auto y = k_weighted(x);
        for (double& v : y) v = v * v;
        return gated(y);
    }
};

// ---- agreement with libebur128 ----

TEST(Loudness, AgreesWithLibebur128OnTonesAndLevelSteps)
{
    const double inf = -std::numeric_limits<double>::infinity();
    const std::vector<std::vector<Segment>> signals = {
        {{20, -20}},
        {{20, -26}},
        {{20, -40}},
        {{10, -23}, {10, -23, 1000}},
        // Steps across the relative gate (Tech 3341 cases 3 to 5).
        {{10, -36}, {60, -23}, {10, -36}},
        {{10, -72}, {10, -36}, {10, -72}},
        {{20, -26}, {20, -20}, {20, -26}},
        // Under the absolute gate for a while, and silence.
        {{5, inf}, {5, -80}, {5, -23}, {5, inf}},
        {{2, -20, 100}, {3, -30, 5000}, {1, -50, 60}},
    };
    for (const auto& segments : signals) {
        const auto mono = tone_segments(segments);
        const auto ours = loudness_mono(mono);
        ASSERT_TRUE(ours);
        EXPECT_NEAR(*ours, ebur128_mono(mono), 0.1) << "mono, " << segments.size() << " segments at "
                                                     << segments[0].dbfs;

        // Stereo: the same tone left, a quieter one right.
        auto right = mono;
        for (float& v : right) v *= 0.5f;
        const auto frames = stereo_of(mono, right);
        const auto ours_stereo = loudness_stereo(frames);
        ASSERT_TRUE(ours_stereo);
        EXPECT_NEAR(*ours_stereo, ebur128_stereo(frames), 0.1) << "stereo at " << segments[0].dbfs;
    }
}

TEST(Loudness, FollowsTheGatingRulesLiterally)
{
    const double inf = -std::numeric_limits<double>::infinity();
    const std::vector<std::vector<Segment>> signals = {
        {{0.0001, -20}},                 // a few samples: ungated
        {{19199.0 / RATE, 0}},           // one sample short of a block: ungated
        {{19200.0 / RATE, 0}},           // exactly one block
        {{24001.0 / RATE, -10}},         // two blocks and a step that forms none
        {{10, inf}, {0.5, -18}},         // short speech after silence
        {{3, -40}, {3, -85}},
    };
    for (const auto& segments : signals) {
        const auto x = tone_segments(segments);
        const auto ours = loudness_mono(x);
        const auto reference = Reference::mono(x);
        ASSERT_EQ(ours.has_value(), reference.has_value()) << x.size();
        if (ours) {
            EXPECT_NEAR(*ours, *reference, 1e-9) << x.size();
        }
    }
}

TEST(Loudness, ShortSignalsAreMeasuredOverAllTheirSamples)
{
    // Under 400 ms no block forms; libebur128 has no result then, ours is the
    // mean power of all the samples.
    const auto x = tone_segments({{19199.0 / RATE, 0}});
    const auto y = Reference::k_weighted(x);
    double sum = 0;
    for (double v : y) sum += v * v;
    const double formula = -0.691 + 10 * std::log10(sum / 19199.0);
    ASSERT_TRUE(loudness_mono(x));
    EXPECT_NEAR(*loudness_mono(x), formula, 1e-9);
    // A full-scale 997 Hz sine: 0 dB of K-weighted power at that frequency, -3.01 LUFS.
    EXPECT_NEAR(*loudness_mono(x), -3.01, 0.05);
    EXPECT_TRUE(std::isinf(ebur128_mono(x)));

    const std::vector<float> one = {0.5f};
    ASSERT_TRUE(loudness_mono(one));
    EXPECT_NEAR(*loudness_mono(one), -0.691 + 10 * std::log10(0.5 * 1.53512485958697 * 0.5 * 1.53512485958697),
                1e-12);
}

TEST(Loudness, StereoWeightsBothChannelsOne)
{
    const auto x = tone_segments({{5, -20}});
    const std::vector<float> silent(x.size(), 0.0f);
    // One full-scale channel of a 997 Hz sine reads -3.01 LUFS.
    const auto full = tone_segments({{5, 0}});
    ASSERT_TRUE(loudness_stereo(stereo_of(full, silent)));
    EXPECT_NEAR(*loudness_stereo(stereo_of(full, silent)), -3.01, 0.02);
    // The same signal on both sides: exactly 10 log10 2 above the mono reading.
    ASSERT_TRUE(loudness_stereo(stereo_of(x, x)));
    EXPECT_NEAR(*loudness_stereo(stereo_of(x, x)) - *loudness_mono(x), 10 * std::log10(2.0), 1e-9);
    // Either side alone measures as mono.
    EXPECT_NEAR(*loudness_stereo(stereo_of(silent, x)), *loudness_mono(x), 1e-9);
}

TEST(Loudness, NothingWhenNotMeasurable)
{
    const double inf = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(loudness_mono({}));
    EXPECT_FALSE(loudness_stereo({}));
    EXPECT_FALSE(loudness_mono(std::vector<float>(100, 0.0f)));          // silent, short
    EXPECT_FALSE(loudness_mono(std::vector<float>(48000, 0.0f)));        // silent, gated
    EXPECT_FALSE(loudness_mono(tone_segments({{2, -90}})));              // every block under -70
    EXPECT_FALSE(loudness_stereo(std::vector<StereoFrame>(48000)));
    EXPECT_TRUE(loudness_mono(tone_segments({{1, inf}, {1, -60}})));
}

} // namespace
} // namespace qrn
