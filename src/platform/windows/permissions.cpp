#include "platform/permissions.hpp"

#include "platform/user_file.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {

// Without the owner's write bit the file becomes read-only; the other bits
// have no counterpart.
IoResult<void> set_permission_bits(const File& file, std::uint32_t bits)
{
    const HANDLE handle = windows::handle_of(file.native_handle());
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return std::unexpected(windows::last_error());
    const DWORD before = info.FileAttributes;
    if ((bits & 0200U) == 0)
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    else
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == before) return {};
    // No attribute at all would mean "leave them as they are".
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return std::unexpected(windows::last_error());
    return {};
}

std::uint32_t copy_permission_bits(std::uint32_t original_bits) { return original_bits | 0200U; }

} // namespace qrn::platform
