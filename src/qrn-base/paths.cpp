/*
 * Converts between filesystem paths and UTF-8 text through the platform layer, with output passed
 * through to_utf8_lossy, and builds paths below a folder from '/'-separated text.
 */
#include "qrn-base/paths.hpp"

#include "platform/path_text.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8_lossy(platform::path_utf8_bytes(path)); }

std::filesystem::path path_from_utf8(std::string_view text) { return platform::utf8_to_path(text); }

std::filesystem::path path_below(const std::filesystem::path& folder, std::string_view relative)
{
    std::filesystem::path path = folder;
    // Only '/' splits the relative text, so a '\' stays inside a name.
    for (const std::string_view name : split(relative, '/')) path /= path_from_utf8(name);
    return path;
}

} // namespace qrn
