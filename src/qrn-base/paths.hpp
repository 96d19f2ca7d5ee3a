#pragma once
// Paths to and from UTF-8 text, in one place. On POSIX a path is bytes,
// on Windows UTF-16; what is not UTF-8 or not valid UTF-16 is shown with
// U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace qrn {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);
// `folder` with a relative path written with "/", each name joined on its
// own so that the path holds the system's separator (a Windows folder in
// the verbatim form \\?\ takes no "/").
std::filesystem::path path_below(const std::filesystem::path& folder, std::string_view relative);

} // namespace qrn
