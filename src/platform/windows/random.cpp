#include "platform/random.hpp"

#include <algorithm>

#include <windows.h>

#include <bcrypt.h>

#include "platform/windows/system.hpp"

namespace qrn::platform {

IoResult<void> random_bytes(std::span<std::byte> out)
{
    while (!out.empty()) {
        const std::size_t n = std::min<std::size_t>(out.size(), 1U << 30);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status != 0) return std::unexpected(windows::error_of_status(status));
        out = out.subspan(n);
    }
    return {};
}

} // namespace qrn::platform
