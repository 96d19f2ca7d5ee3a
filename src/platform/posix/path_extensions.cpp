#include "platform/path_extensions.hpp"

namespace qrn::platform {

std::vector<std::string> default_path_extensions() { return {}; }

} // namespace qrn::platform
