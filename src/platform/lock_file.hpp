#pragma once
// Files that exist only to be locked: the lock of an engine's start-up and
// the record of process groups that several programs share.

#include <filesystem>

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

// Opens the file for reading and appending, creating it with mode 0600 when
// missing and keeping its content. A link is refused (is_link), and so is
// anything but a regular file (not_regular), without ever blocking on a FIFO
// planted under the name.
IoResult<File> open_lock_file(const std::filesystem::path& path);

} // namespace qrn::platform
