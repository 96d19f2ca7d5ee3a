#pragma once
// TCP on the loopback address for the editor's small HTTP server: a listener
// that only ever binds 127.0.0.1, accepting with a time limit, and connected
// sockets whose reads and writes each wait at most a given time. A peer that
// went away is an error like any other: writes never raise SIGPIPE on POSIX,
// and Windows has no such signal.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn::platform {

// The system's socket: a descriptor on POSIX, a SOCKET on Windows. Both fit
// here, and -1 is none on either (INVALID_SOCKET is all ones).
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket NO_SOCKET = -1;

class Socket {
public:
    Socket() = default;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    bool is_open() const { return socket_ != NO_SOCKET; }

    // Reads what has arrived, waiting at most `limit` for anything; 0 at the
    // peer's end of sending, timed_out when nothing came in time.
    IoResult<std::size_t> read_some(char* buffer, std::size_t size, std::chrono::milliseconds limit);
    // Writes every byte; each wait for room in the send buffer is bounded.
    IoResult<void> write_all(std::string_view bytes, std::chrono::milliseconds limit);
    // Ends both directions; a thread blocked on the socket wakes.
    void shutdown();
    // Ends the sending direction only: the peer reads to its end.
    void shutdown_send();
    void close();

    // A connection to 127.0.0.1 and the port, for the clients of the tests
    // and benchmarks.
    static IoResult<Socket> connect_loopback(std::uint16_t port);

    static Socket adopt(NativeSocket socket) { return Socket(socket); }

private:
    explicit Socket(NativeSocket socket) : socket_(socket) {}
    NativeSocket socket_ = NO_SOCKET;
    // Set by shutdown(). Windows wakes a thread that waits on the socket by
    // it: a shutdown there does not end a wait that has begun.
    std::atomic<bool> shut_{false};
};

class LoopbackListener {
public:
    LoopbackListener() = default;
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // Binds 127.0.0.1 and the port (0: the system chooses) and listens.
    static IoResult<LoopbackListener> bind(std::uint16_t port);

    // The port actually bound.
    std::uint16_t port() const { return port_; }
    // The next connection, or none when none came within `limit`.
    IoResult<std::optional<Socket>> accept(std::chrono::milliseconds limit);
    void close();

private:
    LoopbackListener(NativeSocket socket, std::uint16_t port) : socket_(socket), port_(port) {}
    NativeSocket socket_ = NO_SOCKET;
    std::uint16_t port_ = 0;
};

// Makes writes to a closed pipe or socket an error instead of the end of the
// process. Safe to call more than once. Nothing to do on Windows, which ends
// no process for such a write.
void ignore_broken_pipe_signal();

} // namespace qrn::platform
