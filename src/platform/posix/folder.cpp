#include "platform/folder.hpp"

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrn::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

struct FolderClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// One entry of the folder: a name with no separator that is neither "." nor
// "..", which would lead elsewhere.
bool is_entry_name(const std::filesystem::path& name)
{
    const std::string& text = name.native();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

std::unexpected<std::error_code> not_an_entry() { return std::unexpected(std::make_error_code(std::errc::invalid_argument)); }

int open_folder_at(int at, const char* path, bool follow_link)
{
    int fd;
    do {
        fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder()
{
    if (fd_ >= 0) ::close(fd_);
}

IoResult<Folder> Folder::open(const std::filesystem::path& path, bool follow_link)
{
    const int fd = open_folder_at(AT_FDCWD, path.c_str(), follow_link);
    if (fd >= 0) return Folder(fd, path);
    const auto error = last_error();
    // O_NOFOLLOW reports a link as ELOOP, O_DIRECTORY a file as ENOTDIR.
    if (!follow_link && (error.value() == ELOOP || error.value() == ENOTDIR) && is_link(path))
        return std::unexpected(make_error_code(PlatformErrc::is_link));
    return std::unexpected(error);
}

IoResult<Folder> Folder::open_parent_of(const std::filesystem::path& target)
{
    const std::filesystem::path parent = target.parent_path();
    return open(parent.empty() ? std::filesystem::path(".") : parent);
}

IoResult<Folder> Folder::duplicate() const
{
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    return Folder(fd, path_);
}

IoResult<EntryKind> Folder::entry_kind(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::folder;
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    return EntryKind::other;
}

IoResult<std::optional<std::uint32_t>> Folder::file_permission_bits(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::optional<std::uint32_t>{};
        return std::unexpected(last_error());
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(make_error_code(PlatformErrc::is_link));
    if (!S_ISREG(info.st_mode)) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(info.st_mode & 07777)};
}

IoResult<FolderListing> Folder::list() const
{
    // A description of its own: the listing's position is not shared.
    const int fd = open_folder_at(fd_, ".", true);
    if (fd < 0) return std::unexpected(last_error());
    const std::unique_ptr<DIR, FolderClose> dir(::fdopendir(fd));
    if (!dir) {
        const auto error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    FolderListing listing;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) listing.error = last_error();
            return listing;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        listing.names.emplace_back(std::string(name));
    }
}

IoResult<File> Folder::create_exclusive(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    int fd;
    do {
        fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    return File(fd);
}

IoResult<void> Folder::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) const
{
    if (!is_entry_name(from) || !is_entry_name(to)) return not_an_entry();
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> Folder::remove_file(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return std::unexpected(last_error());
    return {};
}

} // namespace qrn::platform
