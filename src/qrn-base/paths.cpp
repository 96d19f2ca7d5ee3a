#include "qrn-base/paths.hpp"

#include "platform/path_text.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8_lossy(platform::path_utf8_bytes(path)); }

std::filesystem::path path_from_utf8(std::string_view text) { return platform::utf8_to_path(text); }

} // namespace qrn
