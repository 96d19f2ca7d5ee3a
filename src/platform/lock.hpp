#pragma once
// Exclusive, non-blocking locks on open files. The lock lasts until the file
// is closed, by us or by the system when the process ends in any way, and it
// also excludes other open descriptions of the file in this process.

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

enum class LockOutcome {
    locked,
    held_elsewhere, // another open file holds a conflicting lock
};

// Asks for an exclusive lock on the whole file without waiting.
IoResult<LockOutcome> try_lock_exclusive(const File& file);

} // namespace qrn::platform
