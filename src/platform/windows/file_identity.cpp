#include <cstring>

#include "platform/windows/system.hpp"

namespace qrn::platform::windows {

// The 128-bit number where the file system has one (ReFS numbers do not
// fit in 64 bits); the older query elsewhere.
IoResult<FileIdentity> identity_of(HANDLE handle)
{
    FileIdentity identity;
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        identity.wide = true;
        identity.volume = id.VolumeSerialNumber;
        static_assert(sizeof id.FileId.Identifier == sizeof identity.number);
        std::memcpy(identity.number.data(), id.FileId.Identifier, identity.number.size());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::unexpected(last_error());
    identity.volume = info.dwVolumeSerialNumber;
    const std::uint64_t number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(identity.number.data(), &number, sizeof number);
    return identity;
}

} // namespace qrn::platform::windows
