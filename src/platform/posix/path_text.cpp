#include "platform/path_text.hpp"

namespace qrn::platform {

std::string path_utf8_bytes(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path utf8_to_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

bool is_absolute_path(const std::filesystem::path& path) { return path.is_absolute(); }

IoResult<std::filesystem::path> absolute_path(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::unexpected(error);
    return absolute;
}

} // namespace qrn::platform
