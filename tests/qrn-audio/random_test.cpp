/*
 * Checks the random helpers: the xoshiro256++ generator against fixed outputs, repeatability by
 * seed, the bounds of the two unit-value mappings, and the moments and tail of standard_normal.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qrn-audio/random.hpp"

namespace qrn {
namespace {

TEST(Random, XoshiroFollowsThePublishedSequence)
{
    // from_state sets the four state words directly instead of seeding, so the first outputs are
    // fixed numbers.
    auto rng = Xoshiro256pp::from_state({1, 2, 3, 4});
    const std::vector<std::uint64_t> expected{41943041ULL, 58720359ULL, 3588806011781223ULL, 3591011842654386ULL};
    for (std::uint64_t value : expected) EXPECT_EQ(rng.next(), value);
}

TEST(Random, SeededGeneratorsRepeatAndDependOnTheSeed)
{
    Xoshiro256pp a(509), b(509), c(510);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t x = a.next();
        EXPECT_EQ(x, b.next());
        // Seeds 509 and 510 need to differ only once in 100 draws to pass.
        differs = differs || x != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(Random, UnitValuesCoverTheirRanges)
{
    EXPECT_EQ(symmetric_unit(0), -1.0);
    // Zero maps to -1 and the top bit alone maps to 0. The largest inputs give 1 − 2^-51 and 1 −
    // 2^-52, so neither mapping reaches 1, and white_unit has the finer step.
    EXPECT_EQ(symmetric_unit(~0ULL), 1.0 - 0x1p-51);
    EXPECT_EQ(symmetric_unit(1ULL << 63), 0.0);
    EXPECT_EQ(white_unit(0), -1.0);
    EXPECT_EQ(white_unit(~0ULL), 1.0 - 0x1p-52);
}

TEST(Random, ZigguratDeviatesAreStandardNormal)
{
    Xoshiro256pp rng(2682);
    constexpr int n = 2'000'000;
    double sum = 0.0, squares = 0.0;
    int below_minus_one = 0, beyond_tail = 0;
    for (int i = 0; i < n; ++i) {
        const double x = standard_normal(rng);
        sum += x;
        squares += x * x;
        below_minus_one += x < -1.0;
        beyond_tail += std::abs(x) > 3.654152885361009;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.003);
    EXPECT_NEAR(squares / n - mean * mean, 1.0, 0.005);
    EXPECT_NEAR(below_minus_one / double(n), 0.158655, 0.001);
    // 2 (1 - Phi(3.654)) = 2.58e-4: about 516 of two million, all from the tail method.
    EXPECT_GT(beyond_tail, 420);
    // The bounds 420 and 620 sit about four standard deviations either side of the expected 516.
    EXPECT_LT(beyond_tail, 620);
}

} // namespace
} // namespace qrn
