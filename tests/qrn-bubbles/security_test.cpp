// The request guard's checks.

#include <gtest/gtest.h>

#include "qrn-bubbles/responses.hpp"
#include "qrn-bubbles/security.hpp"

namespace qrn {
namespace {

// A fixed 64-character token, so the expected cookie strings can be written out in full.
const std::string token(64, 'a');

TEST(Security, TokenAndCookie)
{
    // A new token is 64 lowercase hex digits and differs from one call to the next.
    const std::string t1 = new_session_token();
    EXPECT_EQ(t1.size(), 64u);
    EXPECT_EQ(t1.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(t1, new_session_token());
    // The cookie name carries the port, so servers on different ports do not share a session.
    EXPECT_EQ(session_cookie(8080, token), "qrn_8080=" + token + "; HttpOnly; SameSite=Strict; Path=/");
}

TEST(Security, SessionCookie)
{
    const std::string c = "qrn_8080=" + token;
    struct Row {
        std::optional<std::string> header;
        bool ok;
    };
    // Pairs must be split by "; " exactly, and the cookie must appear once, with the whole token
    // and the lower-case name for this port.
    const std::vector<Row> rows = {
        {std::nullopt, false},
        {c, true},
        {"a=1; " + c + "; b=2", true},
        {"a=1;" + c + ";b=2", false},
        {"a=1; " + c + "; " + c, false},
        {c + "a", false},
        {c.substr(0, c.size() - 1), false},
        {"qrn_8080=", false},
        {"qrn_8081=" + token, false},
        {"QRN_8080=" + token, false},
        {"x; " + c, true}, // a pair without "=" is skipped
    };
    for (const auto& row : rows) EXPECT_EQ(check_session_cookie(row.header, 8080, token), row.ok) << *row.header;
}

TEST(Security, HostOriginAndContentType)
{
    EXPECT_TRUE(check_host("127.0.0.1:80", 80));
    EXPECT_TRUE(check_host("LocalHost:80", 80));
    EXPECT_FALSE(check_host("localhost:81", 80));
    EXPECT_FALSE(check_host("", 80));
    EXPECT_FALSE(check_host(std::nullopt, 80));
    // Origin must match exactly: lower-case http, not https, no trailing slash.
    EXPECT_TRUE(check_origin("http://localhost:80", 80));
    EXPECT_FALSE(check_origin("http://localhost:80/", 80));
    EXPECT_FALSE(check_origin("HTTP://localhost:80", 80));
    EXPECT_FALSE(check_origin("https://localhost:80", 80));
    // Blanks around the value and case are tolerated; the only parameter allowed is a UTF-8
    // charset, in any case.
    for (const char* ok : {"application/json", " application/json ", "APPLICATION/JSON", "application/json; charset=utf-8",
                           "application/json;charset=UTF-8"})
        EXPECT_TRUE(is_json_content_type(std::string(ok))) << ok;
    for (const char* bad : {"application/json; charset=latin1", "application/json; charset=utf-8; a=b",
                            "application/json;", "text/json", ""})
        EXPECT_FALSE(is_json_content_type(std::string(bad))) << bad;
    EXPECT_FALSE(is_json_content_type(std::nullopt));
}

TEST(Security, QueryAndHeaders)
{
    // The first occurrence of the key wins, a key without = yields an empty value, and keys are
    // case-sensitive.
    EXPECT_EQ(query_param("a=1&token=x&token=y", "token"), "x");
    EXPECT_EQ(query_param("token", "token"), "");
    EXPECT_EQ(query_param("Token=x", "token"), std::nullopt);
    EXPECT_EQ(query_param("", "token"), std::nullopt);
    const std::vector<HttpHeader> headers = {{"origin", "a"}, {"ORIGIN", "a"}, {"Host", "h"}};
    // Header names match in any case; a header given twice yields an empty value, an absent one
    // nullopt.
    EXPECT_EQ(single_header_value(headers, "Origin"), "");
    EXPECT_EQ(single_header_value(headers, "host"), "h");
    EXPECT_EQ(single_header_value(headers, "Cookie"), std::nullopt);
    EXPECT_EQ(escape_for_log("a\tb\nc\x01\x7f\"", false), "a\\tb\\nc\\u{1}\\u{7f}\"");
    EXPECT_EQ(escape_for_log("\"\\", true), "\\\"\\\\");
    // first_chars counts characters, not bytes: two of three 3-byte characters, six bytes.
    EXPECT_EQ(std::string(first_chars("あいう", 2)), "あい");
}

} // namespace
} // namespace qrn
