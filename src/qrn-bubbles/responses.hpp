#pragma once
// How the editor server answers: the security headers on every answer, the
// JSON error body, the 405 and 403 answers, and the small readers of the
// query and of headers that must occur once.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qrn-bubbles/events.hpp"
#include "qrn-bubbles/http_server.hpp"
#include "qrn-bubbles/refusal_log.hpp"

namespace qrn {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SECURITY_HEADERS = {{
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; media-src 'self'; "
     "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
}};

inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json; charset=utf-8";

// The answer with the security headers after its own ones; a Content-Length
// of the body goes first when the headers have none. A failed send is ignored.
void respond_secure(HttpRequest& request, unsigned status, std::vector<HttpHeader> headers, std::string_view body);
// Content-Type, then the extra headers (one whose name or value is not
// plain ASCII is left out), then the security headers.
void bytes_response(HttpRequest& request, unsigned status, std::string_view content_type,
                    const std::vector<HttpHeader>& extra, std::string_view body);
// Compact, keys in ascending byte order; "{}" when the value cannot be written.
void json_response(HttpRequest& request, unsigned status, const nlohmann::json& value);
void error_response(HttpRequest& request, unsigned status, std::string_view message);
void method_not_allowed(HttpRequest& request, std::string_view allow);
// The 403 with the warning "403 {method} {path}: {reason}" through the
// refusal log; `path` is the target before "?". Method and path are each cut
// to 80 characters, and control characters in them are escaped.
void forbidden_response(RefusalLog& refusals, HttpRequest& request, std::string_view path, std::string_view reason);

// The serialised error body {"error": message}.
std::string error_body(std::string_view message);
// The compact text of a value; "{}" when it cannot be written.
std::string compact_json(const nlohmann::json& value);

// The first parameter named exactly `name`; no decoding.
std::optional<std::string_view> query_param(std::string_view query, std::string_view name);
// None when absent, "" when repeated, else the value (name in any case).
std::optional<std::string> single_header_value(const std::vector<HttpHeader>& headers, std::string_view name);
// Every value of the header, in order (name in any case).
std::vector<std::string> header_values(const std::vector<HttpHeader>& headers, std::string_view name);

// The first `count` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

} // namespace qrn
