#include "qrn-bubbles/responses.hpp"

#include <fmt/format.h>

#include "qrn-base/text_case.hpp"

namespace qrn {
namespace {

bool is_plain_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7f) return false;
    return true;
}

} // namespace

void respond_secure(HttpRequest& request, unsigned status, std::vector<HttpHeader> headers, std::string_view body)
{
    bool has_length = false;
    for (const auto& h : headers) has_length = has_length || equal_ignoring_ascii_case(h.name, "Content-Length");
    if (!has_length) headers.insert(headers.begin(), {"Content-Length", std::to_string(body.size())});
    for (const auto& [name, value] : SECURITY_HEADERS) headers.push_back({std::string(name), std::string(value)});
    (void)request.respond(status, headers, body);
}

void bytes_response(HttpRequest& request, unsigned status, std::string_view content_type,
                    const std::vector<HttpHeader>& extra, std::string_view body)
{
    std::vector<HttpHeader> headers{{"Content-Type", std::string(content_type)}};
    for (const auto& h : extra)
        if (is_plain_ascii(h.name) && is_plain_ascii(h.value)) headers.push_back(h);
    respond_secure(request, status, std::move(headers), body);
}

std::string compact_json(const nlohmann::json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::string error_body(std::string_view message) { return compact_json(nlohmann::json{{"error", message}}); }

void json_response(HttpRequest& request, unsigned status, const nlohmann::json& value)
{
    bytes_response(request, status, JSON_CONTENT_TYPE, {}, compact_json(value));
}

void error_response(HttpRequest& request, unsigned status, std::string_view message)
{
    json_response(request, status, nlohmann::json{{"error", message}});
}

void method_not_allowed(HttpRequest& request, std::string_view allow)
{
    respond_secure(request, 405,
                   {{"Content-Type", std::string(JSON_CONTENT_TYPE)}, {"Allow", std::string(allow)}},
                   error_body("許されないメソッドです"));
}

std::string_view first_chars(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

void forbidden_response(RefusalLog& refusals, HttpRequest& request, std::string_view path, std::string_view reason)
{
    constexpr std::size_t shown = 80;
    refusals.refused(fmt::format("403 {} {}: {}", escape_for_log(first_chars(request.method(), shown), false),
                                 escape_for_log(first_chars(path, shown), false), reason));
    error_response(request, 403, "許可されていない要求です");
}

std::optional<std::string_view> query_param(std::string_view query, std::string_view name)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view part = query.substr(start, end - start);
        const std::size_t eq = part.find('=');
        const std::string_view key = part.substr(0, eq);
        if (key == name) return eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        if (end >= query.size()) return std::nullopt;
        start = end + 1;
    }
}

std::vector<std::string> header_values(const std::vector<HttpHeader>& headers, std::string_view name)
{
    std::vector<std::string> values;
    for (const auto& h : headers)
        if (equal_ignoring_ascii_case(h.name, name)) values.push_back(h.value);
    return values;
}

std::optional<std::string> single_header_value(const std::vector<HttpHeader>& headers, std::string_view name)
{
    auto values = header_values(headers, name);
    if (values.empty()) return std::nullopt;
    if (values.size() > 1) return std::string();
    return std::move(values.front());
}

} // namespace qrn
