#pragma once
// A path as UTF-8 text and back. The program holds paths as UTF-8; the
// system's own form (bytes on POSIX, UTF-16 on Windows) is met only here.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn::platform {

// The path's text in UTF-8. On POSIX its bytes as they are (what is not
// UTF-8 stays for the caller to show); on Windows its UTF-16, a lone
// surrogate becoming U+FFFD.
std::string path_utf8_bytes(const std::filesystem::path& path);
// The path of UTF-8 text; on Windows a byte sequence that is not UTF-8
// becomes U+FFFD.
std::filesystem::path utf8_to_path(std::string_view text);

// Whether the path names one place whatever the current folder and drive.
// On Windows a drive path (C:\x), a share (\\server\share) or a verbatim or
// device path (\\?\, \\.\); the runtime's own test and std::filesystem's
// absolute() know no share or verbatim path there, and put a drive in front.
bool is_absolute_path(const std::filesystem::path& path);
// The path made absolute against the current folder (on Windows by the
// system's own rules); one that is absolute already comes back unchanged.
IoResult<std::filesystem::path> absolute_path(const std::filesystem::path& path);

} // namespace qrn::platform
