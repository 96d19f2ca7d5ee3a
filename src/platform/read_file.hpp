#pragma once
// Reading a whole file, and the text of an operating-system error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qrn {

// What a caller that names no bound of its own reads at most.
inline constexpr std::uint64_t DEFAULT_READ_LIMIT = 64ULL << 20;

// The bytes of a regular file, or the error of the open or of a read. A
// FIFO, device or socket is refused (not_regular), a folder as the system
// refuses it (os_error_for is_a_directory), without blocking on it; more
// than `max_bytes` is too_large. Follows links.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes = DEFAULT_READ_LIMIT);
// The same, but a link is refused.
std::expected<std::string, std::error_code> read_file_no_link(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes = DEFAULT_READ_LIMIT);

// "{message} (os error {code})" for the system's errors, as users see them;
// the message alone for the errors of our own.
std::string os_error_text(const std::error_code& error);

} // namespace qrn
