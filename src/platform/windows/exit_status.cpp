#include <cstdint>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace qrn::platform {

// A Windows child always ends with a code; one ended from outside carries
// the code it was given.
std::string exit_status_text(const ExitStatus& status)
{
    const auto code = static_cast<std::uint32_t>(status.value);
    if (code & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

} // namespace qrn::platform
