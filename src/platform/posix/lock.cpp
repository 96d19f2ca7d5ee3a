#include "platform/lock.hpp"

#include <cerrno>

#include <sys/file.h>

namespace qrn::platform {

IoResult<LockOutcome> try_lock_exclusive(const File& file)
{
    for (;;) {
        if (::flock(file.native_handle(), LOCK_EX | LOCK_NB) == 0) return LockOutcome::locked;
        if (errno == EWOULDBLOCK) return LockOutcome::held_elsewhere;
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    }
}

} // namespace qrn::platform
