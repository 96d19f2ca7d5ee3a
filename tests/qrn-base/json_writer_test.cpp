#include "qrn-base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qrn::json {
namespace {

TEST(JsonWriter, PrettyFormWithEmptyContainersOnTheKeyLine)
{
    Writer w;
    w.begin_object();
    w.key("a");
    w.integer(-1);
    w.key("list");
    w.begin_array();
    w.unsigned_integer(18446744073709551615ull);
    w.begin_object();
    w.key("x");
    w.null();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.key("flag");
    w.boolean(true);
    w.end_object();
    EXPECT_EQ(w.take(), "{\n"
                        "  \"a\": -1,\n"
                        "  \"list\": [\n"
                        "    18446744073709551615,\n"
                        "    {\n"
                        "      \"x\": null\n"
                        "    },\n"
                        "    []\n"
                        "  ],\n"
                        "  \"empty\": {},\n"
                        "  \"flag\": true\n"
                        "}");
    w.begin_array();
    w.end_array();
    EXPECT_EQ(w.take(), "[]");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters)
{
    std::string out;
    append_quoted(out, std::string("\"\\/\b\t\n\f\r\x01\x1f\x7f", 11) + std::string(1, '\0') + "日本 é");
    EXPECT_EQ(out, "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\\u0000日本 é\"");
}

TEST(JsonWriter, FloatForms)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {-17.3, "-17.3"}, {-23.0, "-23.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
        {9999999999999998.0, "9999999999999998.0"}, {0.00001, "0.00001"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e300"}, {-2.5e-300, "-2.5e-300"}, {123456789012345680.0, "1.2345678901234568e17"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Writer w;
        w.number(c.value);
        EXPECT_EQ(w.take(), c.text);
    }
}

} // namespace
} // namespace qrn::json
