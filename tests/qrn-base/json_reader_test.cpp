/*
 * Tests the JSON reader. parse returns either a value or a Format error whose text names a 1-based
 * line and column. Each value records its byte offset, and position_at turns an offset back into a
 * line and a column counted in characters. Objects keep their members in text order, repeats
 * included, and members_by_key gives a byte-ordered view in which the last repeat wins. Numbers
 * get a kind from how they are written, nesting is limited to 128 levels, and only the four JSON
 * white-space characters are accepted.
 */
#include "qrn-base/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qrn::json {
namespace {

TEST(JsonReader, NumbersAreClassedByHowTheyAreWritten)
{
    struct Case { const char* text; Kind kind; };
    // A number with no fraction or exponent is UInt if unsigned and within 64 bits, and Int if
    // negative and within int64, so "-0" is Int. A value one past either limit is read as Float
    // instead of failing.
    const Case cases[] = {
        {"0", Kind::UInt}, {"18446744073709551615", Kind::UInt}, {"-1", Kind::Int}, {"-0", Kind::Int},
        {"-9223372036854775808", Kind::Int}, {"3.0", Kind::Float}, {"1e3", Kind::Float}, {"-2E-2", Kind::Float},
        {"18446744073709551616", Kind::Float}, {"-9223372036854775809", Kind::Float},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse(c.text);
        ASSERT_TRUE(v) << v.error().to_string();
        EXPECT_EQ(v->kind(), c.kind);
    }
    EXPECT_EQ(parse("18446744073709551615")->as_uint(), 18446744073709551615ull);
    EXPECT_EQ(parse("-9223372036854775808")->as_int(), INT64_MIN);
    EXPECT_EQ(parse("18446744073709551616")->as_float(), 18446744073709551616.0);
    // An exponent that is too small underflows to 0.0, while one that is too large is a "number
    // out of range" error, as the cases below show.
    EXPECT_EQ(parse("1e-400")->as_float(), 0.0);
    EXPECT_EQ(parse("0.1")->as_float(), 0.1);
}

TEST(JsonReader, StringsAndEscapes)
{
    const auto v = parse(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u65E5\ud83d\ude00 日本")");
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->as_string(), "a\"b\\c/d\b\f\n\r\té日😀 日本");
    EXPECT_EQ(parse(R"("\u0000")")->as_string(), std::string(1, '\0'));
}

TEST(JsonReader, ObjectsKeepTextOrderAndRepeatsButReadAsMaps)
{
    const auto v = parse(R"({"b": 1, "a": 2, "é": 3, "b": 4, "Z": 5})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->members().size(), 5u);
    EXPECT_EQ(v->members()[3].key, "b");
    const auto by_key = members_by_key(*v);
    // Five members with "b" written twice give four keys.
    ASSERT_EQ(by_key.size(), 4u);
    // Byte order: capitals first, multi-byte UTF-8 last; the later "b" wins.
    EXPECT_EQ(by_key[0]->key, "Z");
    EXPECT_EQ(by_key[1]->key, "a");
    EXPECT_EQ(by_key[2]->key, "b");
    EXPECT_EQ(by_key[2]->value.as_uint(), 4u);
    EXPECT_EQ(by_key[3]->key, "é");
}

TEST(JsonReader, ValuesKnowWhereTheyBegin)
{
    const std::string text = "{\n  \"名前\": [1, \"x\"]\n}";
    const auto v = parse(text);
    ASSERT_TRUE(v);
    const Member& m = v->members().front();
    EXPECT_EQ(position_at(text, m.key_offset).line, 2u);
    EXPECT_EQ(position_at(text, m.key_offset).column, 3u);
    const auto pos = position_at(text, m.value.items()[1].offset());
    EXPECT_EQ(pos.line, 2u);
    // Two spaces, the quote, 名, 前, the quote, the colon, a space, "[", "1", the comma and a space
    // take columns 1 to 12, so the string "x" starts at column 13. Counted in bytes it would be
    // 17, since each of the two characters takes three bytes.
    EXPECT_EQ(pos.column, 13u); // characters, not bytes
}

TEST(JsonReader, NestingUpTo128LevelsIsRead)
{
    EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')));
    const auto deep = parse(std::string(129, '[') + std::string(129, ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind(), ErrorKind::Format);
    // The error is reported at the 129th "[", column 129, which is the first one over the limit.
    EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int i = 0; i < 129; ++i) objects += "{\"a\":";
    objects += "1" + std::string(129, '}');
    // Each {"a": prefix is five characters, so 128 levels fill columns 1 to 640 and the 129th "{"
    // is at column 641.
    EXPECT_EQ(parse(objects).error().to_string(), "recursion limit exceeded at line 1 column 641");
    // A long flat document is no problem.
    std::string flat = "[";
    for (int i = 0; i < 100000; ++i) flat += "[],";
    flat += "[]]";
    // The limit is on depth, not length: 100000 sibling lists at depth two still parse.
    EXPECT_TRUE(parse(flat));
}

TEST(JsonReader, SyntaxErrorsNameLineAndColumn)
{
    struct Case { std::string text; const char* message; };
    // Among these cases, a byte-order mark is not skipped, "01" reads as 0 followed by trailing
    // characters, and a lone or badly paired surrogate is reported at the backslash that starts
    // its escape.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"  \n ", "EOF while parsing a value at line 2 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\": 1", "EOF while parsing an object at line 1 column 8"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"nul1", "expected ident at line 1 column 4"},
        {"'a'", "expected value at line 1 column 1"},
        {"01", "trailing characters at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 4"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\udc00\"", "lone surrogate in \\u escape at line 1 column 2"},
        {"\"\\ud800x\"", "lone surrogate in \\u escape at line 1 column 2"},
        {"\"\\ud800\\u0041\"", "lone surrogate in \\u escape at line 1 column 2"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 8"},
        {"\"\\ud800\\", "EOF while parsing a string at line 1 column 9"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 6"},
        {"\"日本\xFF\"", "invalid UTF-8 at line 1 column 4"},
        {"[\"\xC0\x80\"]", "invalid UTF-8 at line 1 column 3"},
        {"{\n  \"a\": [\n    1,\n    x\n  ]\n}", "expected value at line 4 column 5"},
        {"[\"日本語\", ?]", "expected value at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse(c.text);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().kind(), ErrorKind::Format);
        EXPECT_EQ(v.error().to_string(), c.message);
    }
}

TEST(JsonReader, WhiteSpaceIsOnlyTheFourJsonCharacters)
{
    EXPECT_TRUE(parse(" \t\r\n[ 1 ,\t2 ]\r\n "));
    // Form feed is not JSON white space, and neither is U+3000, so both documents fail.
    EXPECT_FALSE(parse("[1]\f"));
    EXPECT_FALSE(parse("\xE3\x80\x80[1]")); // U+3000 ideographic space
}

} // namespace
} // namespace qrn::json
