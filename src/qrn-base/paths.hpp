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

} // namespace qrn
