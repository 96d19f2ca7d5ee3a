#include "qrn-base/paths.hpp"

#include "qrn-base/text.hpp"

namespace qrn {

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

} // namespace qrn
