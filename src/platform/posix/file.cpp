#include "platform/file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.hpp"

namespace qrn::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

} // namespace

IoResult<File> File::open_with(const std::filesystem::path& path, int flags, bool refuses_links)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return File(fd);
    const auto error = last_error();
    // O_NOFOLLOW reports a link as ELOOP; say what it really is.
    if (refuses_links && error.value() == ELOOP && is_link(path)) return std::unexpected(make_error_code(PlatformErrc::is_link));
    return std::unexpected(error);
}

IoResult<File> File::open_read(const std::filesystem::path& path) { return open_with(path, O_RDONLY, false); }

IoResult<File> File::open_read_no_link(const std::filesystem::path& path)
{
    return open_with(path, O_RDONLY | O_NOFOLLOW, true);
}

IoResult<File> File::open_regular(const std::filesystem::path& path, int flags, bool refuses_links, bool sole_name)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; a
    // regular file reads and writes the same either way, but the flag is
    // cleared again.
    auto file = open_with(path, flags | O_NONBLOCK | (refuses_links ? O_NOFOLLOW : 0), refuses_links);
    if (!file) {
        // A FIFO without a reader refuses a non-blocking writer with ENXIO.
        struct stat info {};
        if (file.error().value() == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return std::unexpected(make_error_code(PlatformErrc::not_regular));
        return file;
    }
    struct stat info {};
    if (::fstat(file->fd_, &info) != 0) return std::unexpected(last_error());
    // A folder gets the system's own word for it, as a read of it would.
    if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) return std::unexpected(make_error_code(PlatformErrc::not_regular));
    if (sole_name && info.st_nlink > 1) return std::unexpected(make_error_code(PlatformErrc::has_other_names));
    const int status = ::fcntl(file->fd_, F_GETFL);
    if (status < 0 || ::fcntl(file->fd_, F_SETFL, status & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
    return file;
}

IoResult<File> File::open_read_regular(const std::filesystem::path& path, bool follow_links)
{
    return open_regular(path, O_RDONLY, !follow_links);
}

// POSIX has no sharing modes: others may still write the file.
IoResult<File> File::open_read_regular_readers_only(const std::filesystem::path& path)
{
    return open_read_regular(path);
}

IoResult<File> File::open_to_finish(const std::filesystem::path& path) { return open_regular(path, O_RDONLY, true); }

IoResult<File> File::create_exclusive(const std::filesystem::path& path)
{
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, true);
}

IoResult<File> File::create_truncate_no_link(const std::filesystem::path& path)
{
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, true);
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
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

IoResult<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) const
{
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

IoResult<std::uint64_t> File::size() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(info.st_size < 0 ? 0 : info.st_size);
}

IoResult<std::uint32_t> File::permission_bits() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::unexpected(last_error());
    return static_cast<std::uint32_t>(info.st_mode & 0777);
}

IoResult<void> File::skip(std::uint64_t count)
{
    if (count > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) return std::unexpected(last_error());
    return {};
}

std::optional<std::uint64_t> File::regular_size() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size < 0 ? 0 : info.st_size);
}

IoResult<void> File::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<void> File::sync()
{
    if (::fsync(fd_) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> File::close()
{
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
    return {};
}

} // namespace qrn::platform
