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
    const std::wstring wide_path = windows::system_path(path);
    const DWORD attributes = ::GetFileAttributesW(wide_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    EntryAttributes out{attributes, 0};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The tag is told by a search for the entry itself.
        const HANDLE search = ::FindFirstFileW(wide_path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return std::nullopt;
        ::FindClose(search);
        out.reparse_tag = found.dwReserved0;
    }
    return out;
}

HANDLE open_for_attributes(const std::filesystem::path& path, bool follow_links)
{
    return ::CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

} // namespace windows

namespace {

using windows::last_error;

// Removes the entry itself: a link (to a folder or a file) as the link, a
// read-only file after its attribute is cleared, as a POSIX unlink would.
IoResult<void> remove_entry(const std::filesystem::path& path, const windows::EntryAttributes& entry)
{
    const std::wstring wide_path = windows::system_path(path);
    if (entry.is_folder() && entry.is_link()) {
        if (!::RemoveDirectoryW(wide_path.c_str())) return std::unexpected(last_error());
        return {};
    }
    if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(wide_path.c_str(), entry.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!::DeleteFileW(wide_path.c_str())) return std::unexpected(last_error());
    return {};
}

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
    const HANDLE search = ::FindFirstFileW(windows::system_path(folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A search through a file fails with one of several errors (a name
        // not found, an invalid name), some of which read as "missing"; that
        // the entry is no folder is what the caller must hear, as a POSIX
        // listing says.
        if (const auto attributes = windows::entry_attributes(folder); attributes && !attributes->is_folder())
            return std::unexpected(os_error_for(std::errc::not_a_directory));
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

namespace {

// Empties a real folder. It is held open without delete sharing meanwhile,
// so that it cannot be swapped for a link while its entries go.
IoResult<void> empty_folder(const std::filesystem::path& folder)
{
    const HANDLE held = ::CreateFileW(windows::system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    IoResult<void> result;
    auto listing = list_folder(folder);
    if (!listing) result = std::unexpected(listing.error());
    else if (listing->error) result = std::unexpected(*listing->error);
    for (std::size_t i = 0; result && i < listing->names.size(); ++i) result = remove_tree(folder / listing->names[i]);
    ::CloseHandle(held);
    return result;
}

} // namespace

IoResult<void> remove_tree(const std::filesystem::path& path)
{
    const auto entry = windows::entry_attributes(path);
    if (!entry) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return std::unexpected(windows::error_of(error));
    }
    if (!entry->is_folder() || entry->is_link()) return remove_entry(path, *entry);
    if (auto emptied = empty_folder(path); !emptied) return emptied;
    if (!::RemoveDirectoryW(windows::system_path(path).c_str())) return std::unexpected(last_error());
    return {};
}

IoResult<std::filesystem::path> current_directory()
{
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data());
        if (length == 0) return std::unexpected(last_error());
        if (length < text.size()) {
            text.resize(length);
            return std::filesystem::path(std::move(text));
        }
        text.resize(length);
    }
}

// Folder by folder from the first missing one, as the C++ library does,
// with paths of any length.
IoResult<void> create_folders(const std::filesystem::path& folder)
{
    const auto made = [&] { return ::CreateDirectoryW(windows::system_path(folder).c_str(), nullptr) != 0; };
    if (made()) return {};
    DWORD error = ::GetLastError();
    const std::filesystem::path parent = folder.parent_path();
    if (error == ERROR_PATH_NOT_FOUND && !parent.empty() && parent != folder && parent.has_relative_path()) {
        if (auto above = create_folders(parent); !above) return above;
        if (made()) return {};
        error = ::GetLastError();
    }
    // A folder there already is fine (a drive's root answers "access denied"),
    // reached through links as the C++ library reaches it.
    const auto kind = target_kind(folder);
    if (kind && *kind == EntryKind::folder) return {};
    return std::unexpected(windows::error_of(error));
}

// Write-through: the call returns once the move is on the disk. Windows
// refuses to replace a read-only file, which a POSIX rename replaces as any
// other: its attribute is cleared for the move, and put back when the move
// fails all the same.
IoResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const std::wstring source = windows::system_path(from);
    const std::wstring target_path = windows::system_path(to);
    if (::MoveFileExW(source.c_str(), target_path.c_str(), flags)) return {};
    const DWORD error = ::GetLastError();
    const auto target = windows::entry_attributes(to);
    // A folder there stays, as a POSIX rename leaves it, read-only or not.
    const bool real_folder = target && target->is_folder() && !target->is_link();
    if (error != ERROR_ACCESS_DENIED || !target || real_folder || (target->attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return std::unexpected(windows::error_of(error));
    const DWORD writable = target->attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(target_path.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable))
        return std::unexpected(windows::error_of(error));
    if (::MoveFileExW(source.c_str(), target_path.c_str(), flags)) return {};
    const auto failed = last_error();
    ::SetFileAttributesW(target_path.c_str(), target->attributes);
    return std::unexpected(failed);
}

IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (!::MoveFileExW(windows::system_path(from).c_str(), windows::system_path(to).c_str(), 0))
        return std::unexpected(last_error());
    return {};
}

IoResult<void> remove_file(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    if (!attributes) return std::unexpected(last_error());
    // A link to a folder is a folder entry of its own; a real folder stays.
    if (attributes->is_folder() && !attributes->is_link()) return std::unexpected(os_error_for(std::errc::is_a_directory));
    return remove_entry(path, *attributes);
}

IoResult<void> remove_empty_folder(const std::filesystem::path& path)
{
    const auto attributes = windows::entry_attributes(path);
    if (!attributes) return std::unexpected(last_error());
    if (!attributes->is_folder() || attributes->is_link())
        return std::unexpected(os_error_for(std::errc::not_a_directory));
    if (!::RemoveDirectoryW(windows::system_path(path).c_str())) return std::unexpected(last_error());
    return {};
}

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

} // namespace qrn::platform
