#pragma once
// The editor page, built into the program byte for byte from the files of
// web/: one HTML document (served at "/"), one style sheet and twelve
// script modules.

#include <array>
#include <cstddef>
#include <string_view>

namespace qrn {

struct PageFile {
    std::string_view path;
    std::string_view text;
    std::string_view mime_type;
};

inline constexpr std::size_t PAGE_FILE_COUNT = 14;

extern const std::array<PageFile, PAGE_FILE_COUNT> PAGE_FILES;

} // namespace qrn
