#pragma once
// Reading a whole file, and the text of an operating-system error.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qrn {

// The file's bytes, or the error of the open or of a read. Follows links.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);
// The same, but a link is refused.
std::expected<std::string, std::error_code> read_file_no_link(const std::filesystem::path& path);

// "{message} (os error {code})" for the system's errors, as users see them;
// the message alone for the errors of our own.
std::string os_error_text(const std::error_code& error);

} // namespace qrn
