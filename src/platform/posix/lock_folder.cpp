#include "platform/lock_folder.hpp"

#include "platform/user_folders.hpp"

namespace qrn::platform {

IoResult<std::filesystem::path> user_lock_folder() { return runtime_folder(); }

} // namespace qrn::platform
