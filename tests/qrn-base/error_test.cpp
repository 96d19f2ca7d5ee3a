#include "qrn-base/error.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

Result<int> inner() { return fail("ファイルが見つかりません"); }

TEST(Error, ChainKeepsInnermostLast)
{
    const auto r = with_context(with_context(inner(), "読み込み"), "build");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain().size(), 3u);
    EXPECT_EQ(r.error().root(), "ファイルが見つかりません");
    EXPECT_EQ(r.error().to_string(), "build: 読み込み: ファイルが見つかりません");
    EXPECT_EQ(with_context(Result<int>(4), "x").value(), 4);
}

} // namespace
} // namespace qrn
