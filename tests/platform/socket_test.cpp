#include "platform/socket.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether a plain TCP connection to the address and port is taken.
bool connects(const char* address, std::uint16_t port)
{
    const auto s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
#ifdef _WIN32
    ::closesocket(s);
#else
    ::close(s);
#endif
    return connected;
}

struct Pair {
    LoopbackListener listener;
    Socket client;
    Socket server;
};

Pair connected_pair()
{
    Pair pair;
    pair.listener = LoopbackListener::bind(0).value();
    pair.client = Socket::connect_loopback(pair.listener.port()).value();
    auto accepted = pair.listener.accept(10s);
    EXPECT_TRUE(accepted && *accepted);
    if (accepted && *accepted) pair.server = std::move(**accepted);
    return pair;
}

TEST(Socket, ListensOn127001Only)
{
    auto listener = LoopbackListener::bind(0);
    ASSERT_TRUE(listener);
    ASSERT_GT(listener->port(), 0);
    EXPECT_TRUE(connects("127.0.0.1", listener->port()));
    // Another loopback address reaches a listener on all addresses, not ours.
    EXPECT_FALSE(connects("127.0.0.2", listener->port()));
    // A port taken is refused, not shared.
    EXPECT_FALSE(LoopbackListener::bind(listener->port()));
}

TEST(Socket, AcceptWaitsAtMostItsTime)
{
    auto listener = LoopbackListener::bind(0).value();
    const auto started = Clock::now();
    auto none = listener.accept(100ms);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_GE(Clock::now() - started, 90ms);
    EXPECT_LT(Clock::now() - started, 10s);
}

TEST(Socket, BytesGoBothWaysAndTheEndIsZero)
{
    Pair pair = connected_pair();
    ASSERT_TRUE(pair.client.write_all("GET / 日本語\r\n", 5s));
    char buffer[64];
    std::string got;
    while (got.size() < std::string("GET / 日本語\r\n").size()) {
        auto n = pair.server.read_some(buffer, sizeof buffer, 5s);
        ASSERT_TRUE(n);
        ASSERT_GT(*n, 0u);
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, "GET / 日本語\r\n");
    pair.client.shutdown_send();
    EXPECT_EQ(pair.server.read_some(buffer, sizeof buffer, 5s).value(), 0u);
}

TEST(Socket, AReadWaitsAtMostItsTime)
{
    Pair pair = connected_pair();
    char buffer[16];
    const auto started = Clock::now();
    auto n = pair.server.read_some(buffer, sizeof buffer, 100ms);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), std::errc::timed_out);
    EXPECT_GE(Clock::now() - started, 90ms);
    EXPECT_LT(Clock::now() - started, 10s);
}

// A peer that reads nothing fills the buffers: the write gives up in time.
TEST(Socket, AWriteToAPeerThatDoesNotReadGivesUpInTime)
{
    Pair pair = connected_pair();
    const std::string chunk(1 << 20, 'x');
    IoResult<void> written;
    for (int i = 0; i < 512 && written; ++i) written = pair.server.write_all(chunk, 200ms);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::errc::timed_out);
}

// A peer that went away is an error of the write, never the end of the process.
TEST(Socket, APeerThatWentAwayIsAnError)
{
    Pair pair = connected_pair();
    pair.client.close();
    char buffer[16];
    auto n = pair.server.read_some(buffer, sizeof buffer, 5s);
    EXPECT_TRUE(!n || *n == 0u);
    const std::string chunk(1 << 16, 'x');
    IoResult<void> written;
    for (int i = 0; i < 1000 && written; ++i) written = pair.server.write_all(chunk, 5s);
    EXPECT_FALSE(written);
}

TEST(Socket, ShutdownWakesAThreadThatWaitsToRead)
{
    Pair pair = connected_pair();
    std::promise<void> waiting;
    auto reader = std::async(std::launch::async, [&] {
        char buffer[16];
        waiting.set_value();
        return pair.server.read_some(buffer, sizeof buffer, 60s);
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(50ms); // let it reach its wait; it ends either way
    const auto started = Clock::now();
    pair.server.shutdown();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_LT(Clock::now() - started, 10s);
    auto n = reader.get();
    EXPECT_TRUE(!n || *n == 0u);
}

} // namespace
} // namespace qrn::platform
