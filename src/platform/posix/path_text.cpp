#include "platform/path_text.hpp"

namespace qrn::platform {

std::string path_utf8_bytes(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path utf8_to_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

} // namespace qrn::platform
