#pragma once
// Reading a whole file, and the text of an operating-system error.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qrn {

// The file's bytes, or the error of the open or of a read.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// "{message} (os error {code})", as users see OS errors.
std::string os_error_text(const std::error_code& error);

} // namespace qrn
