#include "platform/lock_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fs.hpp"

namespace qrn::platform {

IoResult<File> open_lock_file(const std::filesystem::path& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const std::error_code error(errno, std::system_category());
        if (error.value() == ELOOP && is_link(path)) return std::unexpected(make_error_code(PlatformErrc::is_link));
        return std::unexpected(error);
    }
    File file = File::adopt(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    if (!S_ISREG(info.st_mode)) return std::unexpected(make_error_code(PlatformErrc::not_regular));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return file;
}

} // namespace qrn::platform
