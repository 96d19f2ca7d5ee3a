#include "qrn-bubbles/security.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/console.hpp"
#include "platform/random.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {

void append_hex_lower(std::span<const std::byte> bytes, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::byte b : bytes) {
        const auto v = static_cast<unsigned>(b);
        out += digits[v >> 4];
        out += digits[v & 0xF];
    }
}

std::string new_session_token()
{
    std::array<std::byte, SESSION_TOKEN_BYTES> bytes{};
    if (!platform::random_bytes(bytes)) {
        platform::write_stderr("[ERROR] 内部の誤り: 乱数を得られません\n");
        std::abort();
    }
    std::string token;
    token.reserve(2 * bytes.size());
    append_hex_lower(bytes, token);
    return token;
}

std::string session_cookie_name(std::uint16_t port) { return fmt::format("qrn_{}", port); }

std::string session_cookie(std::uint16_t port, std::string_view token)
{
    return fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", session_cookie_name(port), token);
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool check_session_cookie(const std::optional<std::string>& cookie, std::uint16_t port, std::string_view token)
{
    if (!cookie) return false;
    const std::string name = session_cookie_name(port);
    std::optional<std::string_view> value;
    std::string_view rest = *cookie;
    for (;;) {
        const std::size_t end = std::min(rest.find("; "), rest.size());
        const std::string_view pair = rest.substr(0, end);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            if (value) return false; // the session cookie twice
            value = pair.substr(eq + 1);
        }
        if (end >= rest.size()) break;
        rest.remove_prefix(end + 2);
    }
    return value && constant_time_equal(*value, token);
}

bool check_host(const std::optional<std::string>& host, std::uint16_t port)
{
    if (!host) return false;
    for (const auto& allowed : {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port)})
        if (equal_ignoring_ascii_case(*host, allowed)) return true;
    return false;
}

bool check_origin(const std::optional<std::string>& origin, std::uint16_t port)
{
    if (!origin) return false;
    return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
}

bool is_json_content_type(const std::optional<std::string>& value)
{
    if (!value) return false;
    const auto parts = split(*value, ';');
    if (parts.size() > 2) return false;
    if (!equal_ignoring_ascii_case(trim(parts[0]), "application/json")) return false;
    return parts.size() == 1 || equal_ignoring_ascii_case(trim(parts[1]), "charset=utf-8");
}

} // namespace qrn
