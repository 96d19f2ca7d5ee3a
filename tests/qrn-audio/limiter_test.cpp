#include "qrn-audio/limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace qrn {
namespace {

constexpr double MINUS_1_DB = 0.8912509381337456;

// The limiter written out whole: both gain arrays, the look-ahead minimum
// from the last frame to the first, then the smoothing.
void reference_limit(std::vector<StereoFrame>& frames, double ceiling_db)
{
    if (frames.empty()) return;
    const double c = std::isfinite(ceiling_db) ? std::pow(10.0, ceiling_db / 20.0) : MINUS_1_DB;
    const std::size_t n = frames.size(), w = 240;
    std::vector<double> p(n), q(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double peak = std::fmax(std::fabs(frames[i].left), std::fabs(frames[i].right));
        p[i] = peak > c ? c / peak : 1.0;
    }
    if (std::ranges::all_of(p, [](double v) { return v >= 1.0; })) return;
    std::deque<std::size_t> window;
    for (std::size_t i = n; i-- > 0;) {
        while (!window.empty() && p[window.back()] >= p[i]) window.pop_back();
        window.push_back(i);
        while (window.front() >= i + w) window.pop_front();
        q[i] = p[window.front()];
    }
    double t = 1.0, s = 0.0;
    const double r = 1.0 - std::exp(-1.0 / 2400.0);
    for (std::size_t k = 0; k < n; ++k) {
        s += q[k];
        if (k >= w) s -= q[k - w];
        const double u = s / static_cast<double>(std::min(k + 1, w));
        t = u < t ? u : t + (u - t) * r;
        const auto cf = static_cast<float>(c);
        frames[k].left = std::clamp(frames[k].left * static_cast<float>(t), -cf, cf);
        frames[k].right = std::clamp(frames[k].right * static_cast<float>(t), -cf, cf);
    }
}

bool bitwise_equal(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)) == 0;
}

// Deterministic music-like material: two tones, a little noise, and loud bursts.
std::vector<StereoFrame> programme(std::size_t n, float peak_gain, std::uint32_t seed = 7)
{
    std::vector<StereoFrame> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0) * 0.05f;
        const float tone = 0.3f * std::sin(0.031f * i) + 0.2f * std::sin(0.0071f * i);
        const float burst = (i / 3000) % 4 == 1 ? peak_gain : 1.0f;
        out[i] = {(tone + noise) * burst, (tone - noise) * burst * 0.8f};
    }
    return out;
}

TEST(Limiter, NoSampleAboveTheCeilingWithPeaksOf20dB)
{
    const float plus_20_db = 10.0f;
    for (const double ceiling_db : {-1.0, -3.0, 0.0, -0.1}) {
        auto frames = programme(48000, plus_20_db);
        limit_stereo(frames, ceiling_db);
        const auto ceiling = static_cast<float>(std::pow(10.0, ceiling_db / 20.0));
        for (const StereoFrame& f : frames) {
            ASSERT_LE(std::fabs(f.left), ceiling) << ceiling_db;
            ASSERT_LE(std::fabs(f.right), ceiling) << ceiling_db;
        }
    }
}

TEST(Limiter, BelowTheCeilingTheBufferIsUntouchedBitForBit)
{
    auto frames = programme(20000, 1.0f);
    frames[5] = {-0.0f, 0.0f};
    frames[6] = {NAN, 0.1f};
    frames[7] = {0.8912509f, -0.8912509f}; // the peak exactly at the ceiling (as f32, below it)
    const auto before = frames;
    limit_stereo(frames, -1.0);
    EXPECT_TRUE(bitwise_equal(frames, before));

    // A ceiling of 0 dB leaves full scale alone and limits to ±1.0.
    std::vector<StereoFrame> full = {{1.0f, -1.0f}, {0.5f, 0.25f}};
    const auto full_before = full;
    limit_stereo(full, 0.0);
    EXPECT_TRUE(bitwise_equal(full, full_before));
    std::vector<StereoFrame> over = {{1.0f, -1.0000001f}, {0.5f, 0.25f}};
    limit_stereo(over, 0.0);
    EXPECT_LE(std::fabs(over[0].right), 1.0f);
    EXPECT_LT(over[1].left, 0.5f);

    std::vector<StereoFrame> none;
    limit_stereo(none, -1.0);
    EXPECT_TRUE(none.empty());
}

TEST(Limiter, MatchesTheWholeBufferFormBitForBit)
{
    struct Case {
        const char* what;
        std::vector<StereoFrame> frames;
        double ceiling_db;
    };
    std::vector<Case> cases;
    cases.push_back({"programme with +20 dB bursts", programme(100000, 10.0f), -1.0});
    cases.push_back({"hot programme, -6 dB", programme(30000, 3.0f, 99), -6.0});
    auto click = std::vector<StereoFrame>(20000, {0.1f, -0.1f});
    click[10000] = {1.0f, 1.0f};
    cases.push_back({"click at 10,000", click, -1.0});
    auto early = std::vector<StereoFrame>(3000, {0.2f, 0.2f});
    early[3] = {-4.0f, 0.0f};
    cases.push_back({"click in the first window", early, -1.0});
    auto late = std::vector<StereoFrame>(3000, {0.2f, 0.2f});
    late[2999] = {2.0f, 0.0f};
    late[2900] = {0.0f, 3.0f};
    cases.push_back({"clicks in the last frames", late, -1.0});
    cases.push_back({"shorter than the window", {{0.1f, 2.0f}, {0.5f, 0.5f}, {-3.0f, 0.0f}}, -1.0});
    cases.push_back({"single frame", {{1.5f, -1.5f}}, -1.0});
    cases.push_back({"NaN ceiling means -1 dB", programme(5000, 2.0f), NAN});
    cases.push_back({"infinite ceiling means -1 dB", programme(5000, 2.0f), -INFINITY});
    auto nan_side = programme(5000, 2.0f);
    nan_side[1234].left = NAN;
    nan_side[3500] = {NAN, 5.0f};
    cases.push_back({"NaN on one side", nan_side, -1.0});
    for (Case& c : cases) {
        auto expected = c.frames;
        reference_limit(expected, c.ceiling_db);
        limit_stereo(c.frames, c.ceiling_db);
        EXPECT_TRUE(bitwise_equal(c.frames, expected)) << c.what;
    }
}

TEST(Limiter, GainRampsInBeforeAClickAndReleasesAfter)
{
    std::vector<StereoFrame> frames(30000, {0.5f, 0.5f});
    frames[10000] = {1.0f, -1.0f};
    limit_stereo(frames, -1.0);
    // Untouched until 239 frames before the click.
    EXPECT_EQ(frames[10000 - 240].left, 0.5f);
    EXPECT_LT(frames[10000 - 239].left, 0.5f);
    // At the click the gain is at most the ceiling's.
    EXPECT_LE(std::fabs(frames[10000].left), static_cast<float>(MINUS_1_DB));
    EXPECT_NEAR(std::fabs(frames[10000].right), MINUS_1_DB, 1e-6);
    // The release brings it back slowly: 50 ms later still below 0.5, almost
    // back after a second.
    EXPECT_LT(frames[10000 + 2400].left, 0.5f);
    EXPECT_GT(frames[10000 + 2400].left, frames[10001].left);
    EXPECT_NEAR(frames[29999].left, 0.5f, 1e-3);

    // A NaN sample stays NaN; its frame's peak comes from the other side.
    std::vector<StereoFrame> nan_frames(1000, {0.1f, 0.1f});
    nan_frames[500] = {NAN, 4.0f};
    limit_stereo(nan_frames, -1.0);
    EXPECT_TRUE(std::isnan(nan_frames[500].left));
    EXPECT_LE(nan_frames[500].right, static_cast<float>(MINUS_1_DB));
}

} // namespace
} // namespace qrn
