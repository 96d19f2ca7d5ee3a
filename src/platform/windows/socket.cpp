#include "platform/socket.hpp"

#include <algorithm>
#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows/system.hpp"

// Winsock, started once for the process and never stopped: the system
// cleans up at exit. Every socket is non-blocking, so that no call waits
// longer than the time its caller gives.
namespace qrn::platform {
namespace {

// A shutdown from another thread is seen within this time by a waiter.
constexpr std::chrono::milliseconds WAKE_SLICE{50};

std::error_code socket_error() { return windows::error_of(static_cast<DWORD>(::WSAGetLastError())); }

SOCKET sock(NativeSocket socket) { return static_cast<SOCKET>(socket); }

IoResult<void> start_winsock()
{
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return std::unexpected(windows::error_of(static_cast<DWORD>(started)));
    return {};
}

// A TCP socket that children do not inherit and whose calls never block.
IoResult<SOCKET> new_socket()
{
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return std::unexpected(socket_error());
    return s;
}

IoResult<void> make_non_blocking(SOCKET s)
{
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0) return std::unexpected(socket_error());
    return {};
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

void close_socket(NativeSocket& socket)
{
    if (socket != NO_SOCKET) ::closesocket(sock(socket));
    socket = NO_SOCKET;
}

enum class Wait { ready, timed_out, shut };

// Waits until the socket is ready for `events`, the time runs out, or
// `shut` is set by another thread.
IoResult<Wait> wait_ready(SOCKET s, short events, std::chrono::milliseconds limit, const std::atomic<bool>* shut)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (shut != nullptr && shut->load()) return Wait::shut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto slice = std::clamp(left, std::chrono::milliseconds(0), WAKE_SLICE);
        WSAPOLLFD p{s, events, 0};
        const int n = ::WSAPoll(&p, 1, static_cast<INT>(slice.count()));
        if (n == SOCKET_ERROR) return std::unexpected(socket_error());
        // A peer that closed or failed is ready too: the call that follows
        // says what became of it.
        if (n > 0) return Wait::ready;
        if (left <= WAKE_SLICE) return Wait::timed_out;
    }
}

std::unexpected<std::error_code> timed_out() { return std::unexpected(os_error_for(std::errc::timed_out)); }

} // namespace

IoResult<std::size_t> Socket::read_some(char* buffer, std::size_t size, std::chrono::milliseconds limit)
{
    auto ready = wait_ready(sock(socket_), POLLRDNORM, limit, &shut_);
    if (!ready) return std::unexpected(ready.error());
    // Shut for reading: the end, as a POSIX socket reads it.
    if (*ready == Wait::shut) return 0;
    if (*ready == Wait::timed_out) return timed_out();
    const int n = ::recv(sock(socket_), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return timed_out();
    if (error == WSAESHUTDOWN) return 0;
    return std::unexpected(windows::error_of(static_cast<DWORD>(error)));
}

IoResult<void> Socket::write_all(std::string_view bytes, std::chrono::milliseconds limit)
{
    while (!bytes.empty()) {
        auto ready = wait_ready(sock(socket_), POLLWRNORM, limit, &shut_);
        if (!ready) return std::unexpected(ready.error());
        if (*ready == Wait::shut) return std::unexpected(windows::error_of(WSAESHUTDOWN));
        if (*ready == Wait::timed_out) return timed_out();
        const int n = ::send(sock(socket_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
        if (n == SOCKET_ERROR) {
            if (::WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return std::unexpected(socket_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<Socket> Socket::connect_loopback(std::uint16_t port)
{
    auto s = new_socket();
    if (!s) return std::unexpected(s.error());
    Socket socket(static_cast<NativeSocket>(*s));
    const sockaddr_in address = loopback(port);
    if (::connect(*s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::unexpected(socket_error());
    if (auto done = make_non_blocking(*s); !done) return std::unexpected(done.error());
    return socket;
}

void Socket::shutdown()
{
    if (socket_ == NO_SOCKET) return;
    shut_ = true;
    ::shutdown(sock(socket_), SD_BOTH);
}

void Socket::shutdown_send()
{
    if (socket_ != NO_SOCKET) ::shutdown(sock(socket_), SD_SEND);
}

void Socket::close() { close_socket(socket_); }

// No SO_REUSEADDR: on Windows it would let another socket take the port
// from under the listener. Without options the system still refuses the
// port to other users' sockets, and a port left in TIME_WAIT binds again.
IoResult<LoopbackListener> LoopbackListener::bind(std::uint16_t port)
{
    auto s = new_socket();
    if (!s) return std::unexpected(s.error());
    LoopbackListener listener(static_cast<NativeSocket>(*s), 0);
    if (auto done = make_non_blocking(*s); !done) return std::unexpected(done.error());
    sockaddr_in address = loopback(port);
    if (::bind(*s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::unexpected(socket_error());
    if (::listen(*s, 128) != 0) return std::unexpected(socket_error());
    int length = sizeof address;
    if (::getsockname(*s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(socket_error());
    listener.port_ = ::ntohs(address.sin_port);
    return listener;
}

IoResult<std::optional<Socket>> LoopbackListener::accept(std::chrono::milliseconds limit)
{
    auto ready = wait_ready(sock(socket_), POLLRDNORM, limit, nullptr);
    if (!ready) return std::unexpected(ready.error());
    if (*ready != Wait::ready) return std::optional<Socket>();
    const SOCKET s = ::accept(sock(socket_), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        // The peer gave up between the wake-up and the accept.
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAECONNABORTED) return std::optional<Socket>();
        return std::unexpected(windows::error_of(static_cast<DWORD>(error)));
    }
    Socket socket = Socket::adopt(static_cast<NativeSocket>(s));
    if (auto done = make_non_blocking(s); !done) return std::unexpected(done.error());
    return std::optional<Socket>(std::move(socket));
}

void LoopbackListener::close() { close_socket(socket_); }

// Windows ends no process for a write to a closed socket or pipe.
void ignore_broken_pipe_signal() {}

} // namespace qrn::platform
