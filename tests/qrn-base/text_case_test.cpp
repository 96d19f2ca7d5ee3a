#include "qrn-base/text_case.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(TextCase, LowerFull)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"ABC.Txt", "abc.txt"},
        {"台本.IDS", "台本.ids"},
        {"ＡＢＣ", "ａｂｃ"},                      // full-width letters fold too
        {"ÀÉ", "àé"},
        {"İ", "i\xCC\x87"},                          // i with combining dot above
        {"ΟΔΟΣ", "οδος"},                            // final sigma
        {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},          // invalid byte as U+FFFD
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(TextCase, AsciiFoldingLeavesOtherBytesAlone)
{
    EXPECT_EQ(ascii_lower('A'), 'a');
    EXPECT_EQ(ascii_lower('Z'), 'z');
    EXPECT_EQ(ascii_lower('@'), '@');
    EXPECT_EQ(ascii_lower('['), '[');
    EXPECT_EQ(ascii_lower('\xC3'), '\xC3');
    EXPECT_TRUE(equal_ignoring_ascii_case("Process.LOG", "process.log"));
    EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equal_ignoring_ascii_case("process.log", "process.lo"));
    EXPECT_FALSE(equal_ignoring_ascii_case("ＡＢＣ", "ａｂｃ")); // full-width letters are not ASCII
    EXPECT_FALSE(equal_ignoring_ascii_case("@", "`"));
}

} // namespace
} // namespace qrn
