#include "platform/file.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fcntl.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/no_link_open.hpp"
#include "platform/windows/system.hpp"

// Files are system handles held as C runtime descriptors, so that the class
// is the same on both systems. The open flags are the runtime's O_* flags.
namespace qrn::platform {
namespace {

using windows::handle_of;
using windows::last_error;

constexpr DWORD MAX_CHUNK = 1U << 30;
// A flag of this file's own beside the runtime's O_* flags: others may only
// read the file while it is open.
constexpr int READERS_ONLY = 0x4000'0000;

DWORD access_for(int flags)
{
    DWORD access = FILE_READ_ATTRIBUTES;
    if ((flags & O_APPEND) != 0) return access | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY: return access | GENERIC_WRITE;
    case O_RDWR: return access | GENERIC_READ | GENERIC_WRITE;
    default: return access | GENERIC_READ;
    }
}

DWORD disposition_for(int flags)
{
    if ((flags & O_CREAT) != 0) return (flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
    return OPEN_EXISTING;
}

// With `through` false the entry itself, a link included; an existing
// entry only when `existing`.
HANDLE create(const std::filesystem::path& path, int flags, bool through, bool existing = false)
{
    const DWORD sharing =
        (flags & READERS_ONLY) != 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return ::CreateFileW(windows::system_path(path).c_str(), access_for(flags), sharing, nullptr,
                         existing ? OPEN_EXISTING : disposition_for(flags),
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                             (through ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                         nullptr);
}

IoResult<windows::UniqueHandle> open_handle(const std::filesystem::path& path, int flags, bool refuses_links)
{
    if (!refuses_links) {
        windows::UniqueHandle handle(create(path, flags, true));
        if (!handle) return std::unexpected(last_error());
        return handle;
    }
    // The second open finds the entry that the first one tested, or made.
    return windows::open_refusing_links([&](bool through) { return create(path, flags, through, through); });
}

IoResult<void> truncate(HANDLE handle)
{
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
        return std::unexpected(last_error());
    return {};
}

} // namespace

IoResult<File> File::open_with(const std::filesystem::path& path, int flags, bool refuses_links)
{
    auto handle = open_handle(path, flags, refuses_links);
    if (!handle) return std::unexpected(handle.error());
    if ((flags & O_TRUNC) != 0) {
        if (auto done = truncate(handle->get()); !done) return std::unexpected(done.error());
    }
    const int fd = windows::adopt_handle(handle->release());
    if (fd < 0) return std::unexpected(os_error_for(std::errc::too_many_files_open));
    return File(fd);
}

IoResult<File> File::open_read(const std::filesystem::path& path) { return open_with(path, O_RDONLY, false); }

IoResult<File> File::open_read_no_link(const std::filesystem::path& path) { return open_with(path, O_RDONLY, true); }

IoResult<File> File::open_regular(const std::filesystem::path& path, int flags, bool refuses_links, bool sole_name)
{
    auto file = open_with(path, flags, refuses_links);
    if (!file) return file;
    const HANDLE handle = handle_of(file->fd_);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) return std::unexpected(make_error_code(PlatformErrc::not_regular));
    if (!::GetFileInformationByHandle(handle, &info)) return std::unexpected(last_error());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::unexpected(os_error_for(std::errc::is_a_directory));
    if (sole_name && info.nNumberOfLinks > 1) return std::unexpected(make_error_code(PlatformErrc::has_other_names));
    return file;
}

IoResult<File> File::open_read_regular(const std::filesystem::path& path, bool follow_links)
{
    return open_regular(path, O_RDONLY, !follow_links);
}

IoResult<File> File::open_read_regular_readers_only(const std::filesystem::path& path)
{
    return open_regular(path, O_RDONLY | READERS_ONLY, false);
}

// Without O_CREAT the file must exist already.
IoResult<File> File::open_to_finish(const std::filesystem::path& path) { return open_regular(path, O_RDWR, true); }

IoResult<File> File::create_exclusive(const std::filesystem::path& path)
{
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL, true);
}

IoResult<File> File::create_truncate_no_link(const std::filesystem::path& path)
{
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, true);
}

IoResult<File> File::open_append_no_link(const std::filesystem::path& path)
{
    return open_regular(path, O_WRONLY | O_CREAT | O_APPEND, true, true);
}

IoResult<File> File::open_read_write_keep(const std::filesystem::path& path)
{
    return open_regular(path, O_RDWR | O_CREAT, true);
}

IoResult<std::size_t> File::read_some(char* buffer, std::size_t size)
{
    DWORD n = 0;
    if (!::ReadFile(handle_of(fd_), buffer, static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK)), &n, nullptr)) {
        // The writer of a pipe went away: the end of what there is to read.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return std::unexpected(last_error());
    }
    return n;
}

// With a handle opened for synchronous use, a read at an offset moves the
// file position too: it is put back, for the callers that read on from
// there. Each read has its own offset, so threads that share a file and
// read at offsets only never disturb each other.
IoResult<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) const
{
    const HANDLE handle = handle_of(fd_);
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return std::unexpected(last_error());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const bool read = ::ReadFile(handle, buffer, static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK)), &n, &at);
    const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
    ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (error == ERROR_HANDLE_EOF) return 0;
    if (error != ERROR_SUCCESS) return std::unexpected(windows::error_of(error));
    return n;
}

IoResult<std::uint64_t> File::size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(fd_), &size)) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(size.QuadPart < 0 ? 0 : size.QuadPart);
}

IoResult<std::uint32_t> File::permission_bits() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_of(fd_), &info)) return std::unexpected(last_error());
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444U : 0666U;
}

IoResult<void> File::skip(std::uint64_t count)
{
    if (count > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(os_error_for(std::errc::invalid_argument));
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(count);
    if (!::SetFilePointerEx(handle_of(fd_), distance, nullptr, FILE_CURRENT)) return std::unexpected(last_error());
    return {};
}

std::optional<std::uint64_t> File::regular_size() const
{
    if (::GetFileType(handle_of(fd_)) != FILE_TYPE_DISK) return std::nullopt;
    auto length = size();
    if (!length) return std::nullopt;
    return *length;
}

IoResult<void> File::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!::WriteFile(handle_of(fd_), bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAX_CHUNK)),
                         &n, nullptr))
            return std::unexpected(last_error());
        bytes.remove_prefix(n);
    }
    return {};
}

IoResult<void> File::sync()
{
    if (!::FlushFileBuffers(handle_of(fd_))) return std::unexpected(last_error());
    return {};
}

IoResult<void> File::close()
{
    const int fd = std::exchange(fd_, -1);
    if (fd < 0 || ::_close(fd) == 0) return {};
    // The runtime keeps the system's own code of a failed close beside errno.
    const DWORD code = _doserrno;
    return std::unexpected(code != 0 ? windows::error_of(code) : os_error_for(std::errc::bad_file_descriptor));
}

} // namespace qrn::platform
