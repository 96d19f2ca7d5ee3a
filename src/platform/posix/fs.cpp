#include "platform/fs.hpp"

#include "platform/folder.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrn::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

EntryKind kind_of(const struct stat& info)
{
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::folder;
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    return EntryKind::other;
}

} // namespace

bool is_link(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool entry_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_regular_file(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

IoResult<EntryKind> entry_kind(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_error());
    return kind_of(info);
}

IoResult<EntryKind> target_kind(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_error());
    return kind_of(info);
}

IoResult<FolderListing> list_folder(const std::filesystem::path& folder)
{
    auto opened = Folder::open(folder);
    if (!opened) return std::unexpected(opened.error());
    return opened->list();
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
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

IoResult<std::filesystem::path> current_directory()
{
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::unexpected(last_error());
    return std::filesystem::path(cwd.get());
}

IoResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(last_error());
    // A file system without the flag: a new hard link is made only where
    // nothing is, and the old name goes only once the new one stands.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = last_error();
        (void)::unlink(to.c_str());
        return std::unexpected(error);
    }
    return {};
}

IoResult<void> remove_file(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> remove_empty_folder(const std::filesystem::path& path)
{
    if (::rmdir(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

} // namespace qrn::platform
