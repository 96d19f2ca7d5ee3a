#include "platform/socket.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrn::platform {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

int poll_millis(std::chrono::milliseconds limit)
{
    return static_cast<int>(std::clamp<std::int64_t>(limit.count(), 0, 24 * 3600 * 1000));
}

// Waits until the descriptor is ready for `events`; false when the time ran out.
IoResult<bool> wait_ready(int fd, short events, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int n = ::poll(&p, 1, poll_millis(std::max(left, std::chrono::milliseconds(0))));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return false;
        return true;
    }
}

void close_socket(NativeSocket& socket)
{
    if (socket != NO_SOCKET) ::close(static_cast<int>(socket));
    socket = NO_SOCKET;
}

int fd_of(NativeSocket socket) { return static_cast<int>(socket); }

} // namespace

IoResult<std::size_t> Socket::read_some(char* buffer, std::size_t size, std::chrono::milliseconds limit)
{
    auto ready = wait_ready(fd_of(socket_), POLLIN, limit);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(std::make_error_code(std::errc::timed_out));
    for (;;) {
        const ssize_t n = ::recv(fd_of(socket_), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(std::make_error_code(std::errc::timed_out));
        return std::unexpected(last_error());
    }
}

IoResult<void> Socket::write_all(std::string_view bytes, std::chrono::milliseconds limit)
{
    while (!bytes.empty()) {
        auto ready = wait_ready(fd_of(socket_), POLLOUT, limit);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready) return std::unexpected(std::make_error_code(std::errc::timed_out));
        const ssize_t n = ::send(fd_of(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<Socket> Socket::connect_loopback(std::uint16_t port)
{
    ignore_broken_pipe_signal();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    Socket socket(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

void Socket::shutdown()
{
    if (socket_ != NO_SOCKET) ::shutdown(fd_of(socket_), SHUT_RDWR);
}

void Socket::shutdown_send()
{
    if (socket_ != NO_SOCKET) ::shutdown(fd_of(socket_), SHUT_WR);
}

void Socket::close() { close_socket(socket_); }

IoResult<LoopbackListener> LoopbackListener::bind(std::uint16_t port)
{
    ignore_broken_pipe_signal();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(last_error());
    LoopbackListener listener(fd, 0);
    // A port left in TIME_WAIT by an earlier run may be bound again.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::unexpected(last_error());
    if (::listen(fd, 128) != 0) return std::unexpected(last_error());
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(last_error());
    listener.port_ = ntohs(address.sin_port);
    return listener;
}

IoResult<std::optional<Socket>> LoopbackListener::accept(std::chrono::milliseconds limit)
{
    auto ready = wait_ready(fd_of(socket_), POLLIN, limit);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::optional<Socket>();
    for (;;) {
        const int fd = ::accept4(fd_of(socket_), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return std::optional<Socket>(Socket::adopt(fd));
        if (errno == EINTR) continue;
        // The peer gave up between the wake-up and the accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::optional<Socket>();
        return std::unexpected(last_error());
    }
}

void LoopbackListener::close() { close_socket(socket_); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

} // namespace qrn::platform
