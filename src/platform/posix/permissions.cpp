#include "platform/permissions.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "platform/user_file.hpp"

namespace qrn::platform {

IoResult<void> set_permission_bits(const File& file, std::uint32_t bits)
{
    if (::fchmod(file.native_handle(), static_cast<mode_t>(bits)) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
}

std::uint32_t copy_permission_bits(std::uint32_t original_bits) { return original_bits; }

} // namespace qrn::platform
