#include "platform/socket.hpp"

#include <utility>

// What sockets do alike on every system; opening, waiting and closing are
// the system's own.
namespace qrn::platform {

Socket::Socket(Socket&& other) noexcept
    : socket_(std::exchange(other.socket_, NO_SOCKET)), shut_(other.shut_.exchange(false))
{
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, NO_SOCKET);
        shut_ = other.shut_.exchange(false);
    }
    return *this;
}

Socket::~Socket() { close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : socket_(std::exchange(other.socket_, NO_SOCKET)), port_(other.port_)
{
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept
{
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, NO_SOCKET);
        port_ = other.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

} // namespace qrn::platform
