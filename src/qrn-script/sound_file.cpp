// File names of #se and #bgm_start, resolved through the @asset folders.
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-script/parser.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace qrn {

namespace {

// A path is taken as the system takes it: relative to the working folder,
// links followed. A NUL byte would cut the name short, so such a path names
// nothing.
bool names_regular_file(const std::filesystem::path& path)
{
    if (platform::path_utf8_bytes(path).find('\0') != std::string::npos) return false;
    return platform::is_regular_file(path);
}

} // namespace

std::string resolve_sound_file(Script& script, std::string_view asset_key, std::string_view label,
                               std::string_view file_text, std::size_t line_number)
{
    if (file_text.empty()) return {};
    std::filesystem::path path = path_from_utf8(file_text);
    if (const auto folder = script.assets.find(std::string(asset_key)); folder != script.assets.end())
        path = path_from_utf8(folder->second) / path; // an absolute file name replaces the folder
    std::string text = path_to_utf8(path);
    if (!names_regular_file(path))
        script.warn(line_number, fmt::format("{}ファイルが見つかりません（音声に含まれません）: {}", label, text));
    return text;
}

} // namespace qrn
