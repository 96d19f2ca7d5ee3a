#pragma once
// The request guard: the session token of the start address, the session
// cookie it is exchanged for, and the checks of the Host, Cookie, Origin and
// Content-Type headers. Token comparisons take the same time whatever the
// position of the first wrong byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qrn {

inline constexpr std::size_t SESSION_TOKEN_BYTES = 32;

// 64 lower-case hexadecimal digits from the system's random source; a failing
// source ends the process with an internal error.
std::string new_session_token();
void append_hex_lower(std::span<const std::byte> bytes, std::string& out);

std::string session_cookie_name(std::uint16_t port);
// The Set-Cookie value.
std::string session_cookie(std::uint16_t port, std::string_view token);

// Same length, then every byte compared without stopping early.
bool constant_time_equal(std::string_view a, std::string_view b);

bool check_session_cookie(const std::optional<std::string>& cookie, std::uint16_t port, std::string_view token);
bool check_host(const std::optional<std::string>& host, std::uint16_t port);
bool check_origin(const std::optional<std::string>& origin, std::uint16_t port);
bool is_json_content_type(const std::optional<std::string>& value);

} // namespace qrn
