#pragma once
// A path as UTF-8 text and back. The program holds paths as UTF-8; the
// system's own form (bytes on POSIX, UTF-16 on Windows) is met only here.

#include <filesystem>
#include <string>
#include <string_view>

namespace qrn::platform {

// The path's text in UTF-8. On POSIX its bytes as they are (what is not
// UTF-8 stays for the caller to show); on Windows its UTF-16, a lone
// surrogate becoming U+FFFD.
std::string path_utf8_bytes(const std::filesystem::path& path);
// The path of UTF-8 text; on Windows a byte sequence that is not UTF-8
// becomes U+FFFD.
std::filesystem::path utf8_to_path(std::string_view text);

} // namespace qrn::platform
