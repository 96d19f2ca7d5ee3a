/*
 * Checks two normalization helpers. The first, clamp_norm_gain, turns a measured and a target
 * level into a requested gain and an applied gain, keeping the applied gain within a boost limit
 * and a cut limit. The second, apply_edge_fades, ramps both ends of a sample buffer with a raised
 * cosine. Both tests compare exact values against fixed tables or lengths.
 */
#include "qrn-audio/normalize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace qrn {
namespace {

TEST(ClampNormGain, Examples)
{
    struct Case {
        double measured, target, boost, cut;
        std::optional<NormGain> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Worked case: measured -50 with target -17.3 asks for 32.7, which is over the boost limit of
    // 24, so 24 is applied and the clamped flag is set. From -2 the request is -15.3, so the cut
    // limit of 12 gives -12. From -41 to -17 the request is exactly 24 and is not flagged. Any
    // non-finite input gives nullopt.
    const Case cases[] = {
        {-30.0, -17.3, 24, 12, NormGain{-17.3 - -30.0, -17.3 - -30.0, false}}, // 12.7, not clamped
        {-50.0, -17.3, 24, 12, NormGain{-17.3 - -50.0, 24.0, true}},          // 32.7 asked, 24 applied
        {-2.0, -17.3, 24, 12, NormGain{-17.3 - -2.0, -12.0, true}},           // cut limited
        {-17.3, -17.3, 0, 0, NormGain{0.0, 0.0, false}},
        {-41.0, -17.0, 24, 12, NormGain{24.0, 24.0, false}},                  // exactly at the limit
        {NAN, -17.3, 24, 12, std::nullopt},
        {inf, -17.3, 24, 12, std::nullopt},
        {-30, -17.3, NAN, 12, std::nullopt},
        {-30, -17.3, 24, inf, std::nullopt},
        {-30, inf, 24, 12, std::nullopt}, // a non-finite target ends at the last check
        {-30, NAN, 24, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_norm_gain(c.measured, c.target, c.boost, c.cut), c.expected) << c.measured;
    }
}

TEST(EdgeFades, LengthsAndWeights)
{
    for (const std::size_t n : {0u, 1u, 2u, 3u, 100u, 481u, 10000u}) {
        std::vector<float> s(n, 1.0f);
        apply_edge_fades(s);
        // The fade spans half the buffer, capped at 240 samples. With n = 3 the fade is 1, so only
        // the two end samples change, both to 0. With n = 481 the fade is 240.
        const std::size_t fade = std::min<std::size_t>(n / 2, 240);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t from_edge = std::min(j, n - 1 - j);
            float expected = 1.0f;
            if (from_edge < fade) {
                expected = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / fade));
            }
            ASSERT_EQ(s[j], expected) << "n=" << n << " j=" << j;
        }
        if (n >= 2) {
            EXPECT_EQ(s.front(), 0.0f);
            EXPECT_EQ(s.back(), 0.0f);
        }
    }
    // 100 samples: faded over 50 at each end, full level reached only at the middle.
    std::vector<float> hundred(100, 1.0f);
    apply_edge_fades(hundred);
    EXPECT_LT(hundred[49], 1.0f);
    // With n = 100, samples 49 and 50 both lie 49 samples from the nearer edge, which is inside
    // the 50-sample fade.
    EXPECT_LT(hundred[50], 1.0f);
    // 10,000 samples: 240 at each end; sample 240 and everything inside untouched.
    std::vector<float> long_take(10000, 0.3f);
    apply_edge_fades(long_take);
    EXPECT_LT(long_take[239], 0.3f);
    EXPECT_EQ(long_take[240], 0.3f);
    EXPECT_EQ(long_take[10000 - 241], 0.3f);
    EXPECT_LT(long_take[10000 - 240], 0.3f);
    // One sample: nothing changes.
    std::vector<float> one = {0.7f};
    apply_edge_fades(one);
    EXPECT_EQ(one[0], 0.7f);
}

} // namespace
} // namespace qrn
