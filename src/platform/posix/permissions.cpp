#include "platform/permissions.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace qrn::platform {

IoResult<void> set_permission_bits(const File& file, std::uint32_t bits)
{
    if (::fchmod(file.native_handle(), static_cast<mode_t>(bits)) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
}

} // namespace qrn::platform
