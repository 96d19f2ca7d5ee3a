#pragma once
// The run lock: one run of the tool per script folder at a time. The lock is
// the system's exclusive lock on ".quorvane.lock" in the folder; the file is
// created empty when missing and is never written or removed. The system
// releases the lock when the file closes, also when a run ends abnormally.

#include <filesystem>

#include "qrn-base/error.hpp"
#include "qrn-base/folder_lock.hpp"

namespace qrn {

inline constexpr const char* LOCK_FILE_NAME = ".quorvane.lock";

// Holds the lock while it lives.
using RunLockGuard = FolderLock;

// Takes the lock of the script folder (as the caller names it, "." for the
// current folder) without waiting; a lock held elsewhere is an error naming
// the folder.
Result<RunLockGuard> acquire_run_lock(const std::filesystem::path& folder);

} // namespace qrn
