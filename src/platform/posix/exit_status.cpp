#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace qrn::platform {

std::string exit_status_text(const ExitStatus& status)
{
    if (status.kind == ExitStatus::Kind::signalled) {
        const char* name = ::sigabbrev_np(status.value);
        if (name == nullptr) return fmt::format("signal: {}", status.value);
        return fmt::format("signal: {} (SIG{})", status.value, name);
    }
    const auto code = static_cast<std::uint32_t>(status.value);
    if (code & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

} // namespace qrn::platform
