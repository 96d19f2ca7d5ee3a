#include "platform/console.hpp"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace qrn::platform {
namespace {

void write_fd(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void write_stdout(std::string_view text) { write_fd(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) { write_fd(STDERR_FILENO, text); }

void ignore_write_signals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace qrn::platform
