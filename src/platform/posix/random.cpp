#include "platform/random.hpp"

#include <cerrno>

#include <sys/random.h>

namespace qrn::platform {

IoResult<void> random_bytes(std::span<std::byte> out)
{
    while (!out.empty()) {
        const ssize_t n = ::getrandom(out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        out = out.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace qrn::platform
