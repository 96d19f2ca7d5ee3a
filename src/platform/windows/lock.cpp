#include "platform/lock.hpp"

#include "platform/windows/system.hpp"

namespace qrn::platform {

// The whole byte range, from offset 0 for 2^64 - 1 bytes. Windows locks
// belong to the handle, so another handle of this process is kept out too,
// and the system lets go when the handle closes.
IoResult<LockOutcome> try_lock_exclusive(const File& file)
{
    OVERLAPPED at{};
    if (::LockFileEx(windows::handle_of(file.native_handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     MAXDWORD, MAXDWORD, &at))
        return LockOutcome::locked;
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return LockOutcome::held_elsewhere;
    return std::unexpected(windows::error_of(code));
}

} // namespace qrn::platform
