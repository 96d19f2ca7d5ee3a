#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits, most significant byte
// first. Errors are the system's, passed up without added text.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn {

// The digest of a regular file's bytes, streamed through one 1 MiB buffer;
// anything but a regular file is refused (not_regular).
platform::IoResult<std::string> sha256_file(const std::filesystem::path& path);

// Bytes already in memory.
std::string sha256_hex(std::string_view bytes);

} // namespace qrn
