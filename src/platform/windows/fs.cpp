#include "platform/fs.hpp"

#include <fcntl.h>

#include "platform/windows/system.hpp"

namespace qrn::platform {

namespace windows {

int adopt_handle(HANDLE handle)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

std::optional<EntryAttributes> entry_attributes(const std::filesystem::path& path)
{
    WIN32_FIND_DATAW found{};
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    EntryAttributes out{attributes, 0};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The tag is told by a search for the entry itself.
        const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return std::nullopt;
        ::FindClose(search);
        out.reparse_tag = found.dwReserved0;
    }
    return out;
}

HANDLE open_for_attributes(const std::filesystem::path& path, bool follow_links)
{
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

} // namespace windows

namespace {

using windows::last_error;

// What an open entry is: a folder, a file on a disk, or anything else (a
// device, a pipe, a console).
IoResult<EntryKind> kind_of_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) return EntryKind::other;
    if (!::GetFileInformationByHandle(handle, &info)) return std::unexpected(last_error());
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
}

IoResult<EntryKind> kind_of_path(const std::filesystem::path& path, bool follow_links)
{
    const HANDLE handle = windows::open_for_attributes(path, follow_links);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    auto kind = kind_of_handle(handle);
    ::CloseHandle(handle);
    return kind;
}

} // namespace

bool is_link(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    return attributes && attributes->is_link();
}

bool entry_exists(const std::filesystem::path& path) { return windows::entry_attributes(path).has_value(); }

bool path_exists(const std::filesystem::path& path) { return kind_of_path(path, true).has_value(); }

bool is_regular_file(const std::filesystem::path& path)
{
    const auto kind = kind_of_path(path, true);
    return kind && *kind == EntryKind::file;
}

IoResult<EntryKind> entry_kind(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    if (!attributes) return std::unexpected(last_error());
    if (attributes->is_link()) return EntryKind::link;
    return kind_of_path(path, false);
}

IoResult<EntryKind> target_kind(const std::filesystem::path& path) { return kind_of_path(path, true); }

IoResult<FolderListing> list_folder(const std::filesystem::path& folder)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A search through a file fails with one of several errors (a name
        // not found, an invalid name), some of which read as "missing"; that
        // the entry is no folder is what the caller must hear, as a POSIX
        // listing says.
        if (const auto attributes = windows::entry_attributes(folder); attributes && !attributes->is_folder())
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
        return std::unexpected(windows::error_of(error));
    }
    FolderListing listing;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") listing.names.emplace_back(name);
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) listing.error = windows::error_of(error);
    return listing;
}

IoResult<void> create_folders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error);
    return {};
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path)
{
    const HANDLE handle = windows::open_for_attributes(path, true);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
    if (length >= text.size()) {
        text.resize(length);
        length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= text.size()) return std::nullopt;
    text.resize(length);
    // The system's answer starts with the verbatim prefix \\?\; the callers remove it.
    return std::filesystem::path(text);
}

IoResult<std::filesystem::path> current_directory()
{
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected(error);
    return cwd;
}

IoResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::unexpected(last_error());
    return {};
}

IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) return std::unexpected(last_error());
    return {};
}

IoResult<void> remove_file(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    if (!attributes) return std::unexpected(last_error());
    if (attributes->is_folder()) {
        // A link to a folder is a folder entry of its own; a real folder stays.
        if (!attributes->is_link()) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
        if (!::RemoveDirectoryW(path.c_str())) return std::unexpected(last_error());
        return {};
    }
    if (!::DeleteFileW(path.c_str())) return std::unexpected(last_error());
    return {};
}

IoResult<void> remove_empty_folder(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    if (!attributes) return std::unexpected(last_error());
    if (!attributes->is_folder() || attributes->is_link())
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    if (!::RemoveDirectoryW(path.c_str())) return std::unexpected(last_error());
    return {};
}

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

} // namespace qrn::platform
