#include "platform/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qrn {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

} // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const std::error_code error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
    }
    ::close(fd);
    return bytes;
}

std::string os_error_text(const std::error_code& error)
{
    return fmt::format("{} (os error {})", error.message(), error.value());
}

} // namespace qrn
