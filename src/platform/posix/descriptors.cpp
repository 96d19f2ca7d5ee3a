#include "platform/posix/descriptors.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qrn::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A descriptor numbered 0, 1 or 2 only appears when the tool itself runs
// with a standard stream closed; it is moved past them.
IoResult<File> above_standard_streams(int fd)
{
    File file = File::adopt(fd);
    if (fd > STDERR_FILENO) return file;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return std::unexpected(last_error());
    return File::adopt(moved);
}

} // namespace

IoResult<Pipe> make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
    auto read = above_standard_streams(ends[0]);
    auto write = above_standard_streams(ends[1]);
    if (!read) return std::unexpected(read.error());
    if (!write) return std::unexpected(write.error());
    return Pipe{std::move(*read), std::move(*write)};
}

IoResult<File> open_null_device()
{
    int fd;
    do {
        fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    return above_standard_streams(fd);
}

File open_process_handle(int pid)
{
    // Called directly: the library's own declaration cannot be linked from C++.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? File::adopt(static_cast<int>(fd)) : File();
}

} // namespace qrn::platform
