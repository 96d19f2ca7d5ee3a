#include "platform/fs.hpp"

#include "platform/folder.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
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

namespace {

// Deeper trees are refused rather than walked with one open folder per level.
constexpr int MAX_TREE_DEPTH = 256;

// The names in the open folder `fd`, "." and ".." left out.
IoResult<std::vector<std::string>> entry_names(int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::unexpected(last_error());
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
        const std::error_code error = last_error();
        ::close(own);
        return std::unexpected(error);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) return std::unexpected(std::error_code(read_error, std::system_category()));
    return names;
}

// Empties the open folder `fd`. Every entry is looked at without following
// a link and a folder is entered only when it is still one (O_NOFOLLOW).
IoResult<void> empty_folder(int fd, int depth)
{
    if (depth > MAX_TREE_DEPTH) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    auto names = entry_names(fd);
    if (!names) return std::unexpected(names.error());
    for (const std::string& name : *names) {
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(last_error());
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return std::unexpected(last_error());
            auto emptied = empty_folder(child, depth + 1);
            ::close(child);
            if (!emptied) return emptied;
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(last_error());
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return std::unexpected(last_error());
        }
    }
    return {};
}

} // namespace

IoResult<void> remove_tree(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(last_error());
    }
    if (!S_ISDIR(info.st_mode)) return remove_file(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    auto emptied = empty_folder(fd, 1);
    ::close(fd);
    if (!emptied) return emptied;
    if (::rmdir(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> create_folders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error);
    return {};
}

IoResult<std::filesystem::path> real_path(const std::filesystem::path& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(last_error());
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
