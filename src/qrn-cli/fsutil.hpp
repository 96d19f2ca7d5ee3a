#pragma once
// File services of the run frame: digests, atomic replacement, and the plain
// reads and writes of the user's files. Errors are the system's, passed up
// without added text; the callers put them into their own messages.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn {

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; the file is
// streamed through one 1 MiB buffer.
platform::IoResult<std::string> sha256_file(const std::filesystem::path& path);

// The temporary name beside the target: ".{name}.tmp-{process id}".
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);
// Replaces the target so that no reader ever sees it half written: a new
// temporary file beside it, flushed to disk, then renamed over it. On failure
// the temporary file is removed and the target is as it was.
platform::IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Creates or truncates the file and writes the bytes; a link is refused.
platform::IoResult<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes);

} // namespace qrn
