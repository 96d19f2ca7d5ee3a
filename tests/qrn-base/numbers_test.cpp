#include "qrn-base/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qrn {
namespace {

TEST(ParseF64, StrictGrammar)
{
    struct Case { const char* text; std::optional<double> want; };
    const Case cases[] = {
        {"0", 0.0}, {"5.", 5.0}, {".5", 0.5}, {"+1", 1.0}, {"-2.5e3", -2500.0}, {"1E-2", 0.01},
        {"007", 7.0}, {"1e+2", 100.0},
        {".", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt},
        {"e5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
        {"1_000", std::nullopt}, {"nan(1)", std::nullopt}, {"++1", std::nullopt}, {"1.2.3", std::nullopt},
        {"１", std::nullopt}, {"infinit", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_f64(c.text), c.want);
    }
}

TEST(ParseF64, NonFiniteSpellingsAndRange)
{
    for (const char* text : {"inf", "INF", "Infinity", "+infinity", "1e400"}) {
        SCOPED_TRACE(text);
        const auto v = parse_f64(text);
        ASSERT_TRUE(v);
        EXPECT_TRUE(std::isinf(*v) && *v > 0);
    }
    EXPECT_TRUE(std::isinf(*parse_f64("-Infinity")) && *parse_f64("-1e999") < 0);
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
    EXPECT_TRUE(std::isnan(*parse_f64("-nan")));
    EXPECT_EQ(*parse_f64("1e-400"), 0.0);
    EXPECT_EQ(*parse_f64("4.9e-324"), 4.9e-324);
}

TEST(ParseUnsigned, DigitsAndLimits)
{
    EXPECT_EQ(parse_u32_digits("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32_digits("0004294967295"), 4294967295u);
    EXPECT_EQ(parse_u32_digits("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u64_digits("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(parse_u64_digits("18446744073709551616"), std::nullopt);
    for (const char* bad : {"", "+1", "-1", " 1", "1a", "１"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_u32_digits(bad), std::nullopt);
    }
}

TEST(HexDigitValue, BothCasesAndNothingElse)
{
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    for (char c : std::string_view("/:@G`g xＡ")) EXPECT_EQ(hex_digit_value(c), std::nullopt) << static_cast<int>(c);
}

TEST(FormatNumber, MessageForm)
{
    struct Case { double value; const char* want; };
    const Case cases[] = {
        {8.0, "8"}, {-0.0, "-0"}, {0.0, "0"}, {1e-7, "0.0000001"}, {-17.3, "-17.3"}, {0.1, "0.1"},
        {1e21, "1000000000000000000000"}, {123456.789, "123456.789"}, {NAN, "NaN"},
        {INFINITY, "inf"}, {-INFINITY, "-inf"}, {2.5e-5, "0.000025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(format_number(c.value), c.want);
    }
    EXPECT_EQ(format_number(0.4f), "0.4");
    EXPECT_EQ(format_number(static_cast<double>(0.4f)), "0.4000000059604645");
}

TEST(FormatNumber, WithPointAndJson)
{
    EXPECT_EQ(format_number_with_point(30.0), "30.0");
    EXPECT_EQ(format_number_with_point(-1.5), "-1.5");
    EXPECT_EQ(format_number_with_point(NAN), "NaN");
    struct Case { double value; const char* want; };
    const Case cases[] = {
        {-23.0, "-23.0"}, {-17.3, "-17.3"}, {0.0, "0.0"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"}, {0.000001, "1e-6"}, {9999999999999998.0, "9999999999999998.0"},
        {1.2345e20, "1.2345e20"}, {-3e-10, "-3e-10"}, {1000.0, "1000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(format_json_number(c.value), c.want);
    }
}

TEST(RoundToHundredth, HalvesAwayAndNegativeZeroRoundTrips)
{
    EXPECT_EQ(round_to_hundredth(-17.305), -17.31);
    EXPECT_EQ(round_to_hundredth(12.345), 12.35);
    EXPECT_EQ(round_to_hundredth(0.125), 0.13);
    const double minus_zero = round_to_hundredth(-0.004);
    EXPECT_TRUE(minus_zero == 0.0 && std::signbit(minus_zero));
    // Written and read back, the sign survives.
    EXPECT_EQ(format_json_number(minus_zero), "-0.0");
    EXPECT_TRUE(std::signbit(*parse_f64(format_json_number(minus_zero))));
}

TEST(SaturateCast, NeverUndefined)
{
    EXPECT_EQ(saturate_cast<std::int64_t>(NAN), 0);
    EXPECT_EQ(saturate_cast<std::int64_t>(1e300), INT64_MAX);
    EXPECT_EQ(saturate_cast<std::int64_t>(-1e300), INT64_MIN);
    EXPECT_EQ(saturate_cast<std::int64_t>(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(saturate_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturate_cast<std::uint32_t>(4294967296.0), UINT32_MAX);
    EXPECT_EQ(saturate_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(saturate_cast<std::uint64_t>(INFINITY), UINT64_MAX);
}

} // namespace
} // namespace qrn
