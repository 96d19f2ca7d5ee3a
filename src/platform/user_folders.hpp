#pragma once
// The folders that belong to the user running the tool.

#include <filesystem>

#include "platform/io_result.hpp"

namespace qrn::platform {

// POSIX: HOME when it holds an absolute path, else the home folder the user
// database gives. Windows: the user's profile folder (the known folder
// Profile, such as C:\Users\name).
IoResult<std::filesystem::path> home_folder();

// The folder for the user's lock files and the editor's start page, never a
// name in a folder that others can write.
//
// POSIX: XDG_RUNTIME_DIR when it is set to an absolute path naming a folder
// (not a link) that the user owns and no one else may write. Otherwise
// "quorvane-runtime" under XDG_CACHE_HOME (when absolute) or ~/.cache,
// created with mode 0700; an existing one must be a folder of the user's own
// (a link is refused with PlatformErrc::is_link, another owner with
// PlatformErrc::not_owned) and is narrowed to mode 0700.
//
// Windows: the user's temporary folder as GetTempPathW names it (TMP, TEMP,
// else the profile's AppData\Local\Temp, which only the user, the system and
// administrators may open), created when missing; the engines' start-up
// locks lie there by their fixed names.
IoResult<std::filesystem::path> runtime_folder();

} // namespace qrn::platform
