#include "qrn-base/shared.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qrn {
namespace {

TEST(Shared, ReadsLikeAnOptionalAndComparesByValue)
{
    const Shared<std::string> none;
    const Shared<std::string> one(std::string("a"));
    const Shared<std::string> same_text(std::string("a"));
    const Shared<std::string> copy = one;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(*one, "a");
    EXPECT_EQ(one->size(), 1u);
    EXPECT_EQ(one, same_text);
    EXPECT_FALSE(one.shares_with(same_text));
    EXPECT_TRUE(one.shares_with(copy));
    EXPECT_NE(one, none);
    EXPECT_EQ(Shared<std::string>(std::optional<std::string>()), none);
    EXPECT_THROW((void)none.value(), std::bad_optional_access);

    const SharedValue<std::string> empty;
    EXPECT_EQ(empty.get(), "");
    EXPECT_EQ(SharedValue<std::string>(std::string("b")), std::string("b"));
}

// Equal values handed out one after another get one handle.
TEST(Shared, RecentValuesAreHandedOutOnce)
{
    RecentShared<std::string> recent;
    const auto a = recent.share("a");
    const auto b = recent.share("b");
    EXPECT_TRUE(recent.share("a").shares_with(a));
    EXPECT_TRUE(recent.share("b").shares_with(b));
    for (int i = 0; i < 20; ++i) recent.share(std::to_string(i));
    const auto again = recent.share("a");
    EXPECT_EQ(again, a);
    EXPECT_FALSE(again.shares_with(a)); // long forgotten: a value of its own
}

} // namespace
} // namespace qrn
