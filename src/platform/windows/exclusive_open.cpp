#include "platform/exclusive_open.hpp"

#include "platform/windows/system.hpp"

namespace qrn::platform {

IoResult<std::optional<File>> try_exclusive_open(const std::filesystem::path& path)
{
    // No sharing: every other open fails while this handle is open.
    const HANDLE handle =
        ::CreateFileW(windows::system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION) return std::optional<File>{};
        return std::unexpected(windows::error_of(code));
    }
    const int fd = windows::adopt_handle(handle);
    if (fd < 0) return std::unexpected(os_error_for(std::errc::too_many_files_open));
    return std::optional<File>(File::adopt(fd));
}

} // namespace qrn::platform
