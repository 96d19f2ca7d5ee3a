#pragma once
// Where the user's programs meet through lock files and shared records.

#include <filesystem>

#include "platform/io_result.hpp"

namespace qrn::platform {

// On Windows the user's temporary folder (the system's temporary-path
// query); elsewhere runtime_folder() (user_folders.hpp), since a shared
// temporary folder there is open to every user.
IoResult<std::filesystem::path> user_lock_folder();

} // namespace qrn::platform
