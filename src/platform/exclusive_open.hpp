#pragma once
// A lock that one program at a time holds by holding its file open. The
// file is created when missing and never truncated; the lock ends when the
// file closes, by the holder or by the system when the holder ends.

#include <filesystem>
#include <optional>

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

// The open file, or nullopt when another open of it holds the lock. Windows:
// opened for writing with no sharing, so every other open fails with a
// sharing violation while it is held. POSIX: open_lock_file (a link
// refused, mode 0600) with an exclusive flock.
IoResult<std::optional<File>> try_exclusive_open(const std::filesystem::path& path);

} // namespace qrn::platform
