#include "qrn-base/saturating.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using I = std::numeric_limits<std::int64_t>;
using U = std::numeric_limits<std::uint64_t>;

TEST(Saturating, OverflowStopsAtTheBound)
{
    const struct {
        std::int64_t got;
        std::int64_t want;
    } cases[] = {
        {add_saturating(std::int64_t{2}, std::int64_t{3}), 5},
        {add_saturating(I::max(), std::int64_t{50}), I::max()},
        {add_saturating(I::min(), std::int64_t{-1}), I::min()},
        {sub_saturating(std::int64_t{2}, std::int64_t{3}), -1},
        {sub_saturating(I::max(), std::int64_t{-1}), I::max()},
        {sub_saturating(I::min(), std::int64_t{1}), I::min()},
        {mul_saturating(std::int64_t{-4}, std::int64_t{5}), -20},
        {mul_saturating(I::max(), std::int64_t{2}), I::max()},
        {mul_saturating(I::min(), std::int64_t{-1}), I::max()},
        {mul_saturating(I::max(), std::int64_t{-2}), I::min()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;

    EXPECT_EQ(add_saturating(std::uint64_t{7}, std::uint64_t{8}), 15u);
    EXPECT_EQ(add_saturating(U::max() - 1, std::uint64_t{2}), U::max());
}

} // namespace
} // namespace qrn
