#include "qrn-base/text.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(Utf8, ValidationAndCounting)
{
    EXPECT_TRUE(is_valid_utf8("台本 abc"));
    EXPECT_FALSE(is_valid_utf8("\xE3\x81"));         // cut sequence
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // beyond U+10FFFF
    EXPECT_EQ(char_count("会議室 a"), 5u);
    EXPECT_EQ(char_count("\xFF" "a"), 2u);
    EXPECT_EQ(to_utf8_lossy("a\xE3\x81" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    std::string out;
    for (char32_t cp : {U'a', U'é', U'あ', U'😀'}) append_utf8(out, cp);
    EXPECT_EQ(out, "aéあ😀");
}

TEST(WhiteSpace, FixedSet)
{
    for (char32_t cp : {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                        0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    for (char32_t cp : {0x08, 0x0E, 0x200B, 0xFEFF, 0x180E, 0x41})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(WhiteSpace, TrimAndSplit)
{
    EXPECT_EQ(trim("\u3000 台詞\t\u00A0"), "台詞");
    EXPECT_EQ(trim_start("\u3000a "), "a ");
    EXPECT_EQ(trim_end(" a\u3000"), " a");
    EXPECT_EQ(trim("\xE3"), "\xE3");
    EXPECT_EQ(trim(""), "");
    const auto words = split_white_space("  a\u3000\u3000b\tc  ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[2], "c");
    EXPECT_TRUE(split_white_space("\u3000 ").empty());
    const auto hit = find_white_space("ab\u3000c");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pos, 2u);
    EXPECT_EQ(hit->length, 3u);
    EXPECT_EQ(split("a,,b", ',').size(), 3u);
}

TEST(WhiteSpace, FindLast)
{
    const auto hit = find_last_white_space("a b\u3000c");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pos, 3u);
    EXPECT_EQ(hit->length, 3u);
    EXPECT_FALSE(find_last_white_space("abc"));
    EXPECT_FALSE(find_last_white_space(""));
}

TEST(Text, AsciiDigits)
{
    EXPECT_TRUE(is_ascii_digits("0"));
    EXPECT_TRUE(is_ascii_digits("0123456789"));
    for (const char* other : {"", " 1", "1 ", "+1", "1a", "１", "/", ":"}) EXPECT_FALSE(is_ascii_digits(other)) << other;
}

} // namespace
} // namespace qrn
