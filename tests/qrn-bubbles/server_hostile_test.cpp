// The editor server against hostile requests over real sockets: each gets
// the answer it should, none stops the server, which serves its page after.

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "qrn-bubbles/media.hpp"
#include "qrn-bubbles/page_files.hpp"
#include "qrn-bubbles/responses.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Writes the bytes to path and opens that file as media; value() is taken without a check, so the
// file must open.
SharedMedia media_file(const fs::path& path, std::string_view bytes)
{
    write_file(path, std::string(bytes));
    return open_media_file(path).value();
}

// 1000 bytes cycling 0 to 250; the size is what makes the range bytes=1000- start one past the
// end.
std::string thousand_bytes()
{
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Each test gets a fresh server in its own temp dir with two cuts, S01-C01 of 1000 bytes and
// S01-C02 empty, and a four-byte audio file; the head time is cut to 1.5 s so a dripped head is
// dropped within the test's time bounds.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::map<std::string, SharedMedia> media{{"S01-C01", media_file(dir.path() / "a.png", thousand_bytes())},
                                                 {"S01-C02", media_file(dir.path() / "empty.png", "")}};
        ServerOptions options;
        options.limits.head_time = milliseconds(1500);
        server.emplace(editor_model(dir.path()), std::move(media), media_file(dir.path() / "mix.wav", "RIFF"), options);
    }

    // The four security headers must be the last headers of the answer, in the order of
    // SECURITY_HEADERS.
    void expect_security_headers(const RawResponse& r)
    {
        const std::size_t n = r.headers.size();
        ASSERT_GE(n, 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.headers[n - 4 + i].name, SECURITY_HEADERS[i].first);
            EXPECT_EQ(r.headers[n - 4 + i].value, SECURITY_HEADERS[i].second);
        }
    }

    // Asks for / and expects the first page file byte for byte; run after hostile requests, it
    // shows the server still serves.
    void expect_page_served()
    {
        const auto page = server->exchange(server->get("/"));
        EXPECT_EQ(page.status, 200u);
        EXPECT_EQ(page.body, PAGE_FILES[0].text);
    }

    TempDir dir;
    std::optional<RunningServer> server;
};

// One hostile request with the status it must get; body_part, when not empty, must be found in the
// answer's body.
struct Row {
    std::string name;
    std::string request;
    unsigned status;
    std::string body_part; // found in the body when not empty
};

TEST_F(Hostile, TableOfRequests)
{
    const auto& s = *server;
    const std::string host = s.host();
    const std::string cookie = s.cookie();
    const std::string origin = s.origin();
    // Builds a POST to /api/layout with the given headers and a Content-Length taken from the
    // body's size.
    const auto post_with = [&](std::string_view headers, std::string_view body) {
        return fmt::format("POST /api/layout HTTP/1.1\r\n{}Content-Length: {}\r\n\r\n{}", headers, body.size(), body);
    };
    // Spaces pad the JSON to exactly 1,048,576 bytes, the largest body accepted; the row that
    // declares one byte more is refused before any body is sent.
    std::string padded = R"({"manual":{}})";
    padded.resize(1'048'576, ' ');
    const std::vector<Row> rows = {
        {"foreign host", fmt::format("GET /api/state HTTP/1.1\r\nHost: example.com\r\nCookie: {}\r\n\r\n", cookie), 403,
         "許可されていない要求です"},
        {"two hosts", fmt::format("GET /api/state HTTP/1.1\r\nHost: {0}\r\nHost: {0}\r\nCookie: {1}\r\n\r\n", host, cookie),
         403, ""},
        {"host in capitals",
         fmt::format("GET /api/state HTTP/1.1\r\nHost: LOCALHOST:{}\r\nCookie: {}\r\n\r\n", s.port, cookie), 200,
         "\"canvas\""},
        {"no cookie", fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\n\r\n", host), 403, ""},
        {"wrong cookie", fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\nCookie: qrn_{}={}\r\n\r\n", host, s.port,
                                     std::string(64, '0')),
         403, ""},
        {"cookie of another port",
         fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\nCookie: qrn_{}={}\r\n\r\n", host, s.port + 1, s.token), 403,
         ""},
        {"cookies without the space",
         fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\nCookie: a=1;{};b=2\r\n\r\n", host, cookie), 403, ""},
        {"cookie among others and in two headers",
         fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\nCookie: a=1; {}\r\nCookie: b=2\r\n\r\n", host, cookie), 200,
         ""},
        {"cookie twice", fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nCookie: {}\r\n\r\n", host, cookie,
                                     cookie),
         403, ""},
        {"cross-origin post",
         post_with(fmt::format("Host: {}\r\nCookie: {}\r\nOrigin: http://evil.example\r\nContent-Type: application/json\r\n",
                               host, cookie),
                   R"({"manual":{}})"),
         403, ""},
        {"post without origin",
         post_with(fmt::format("Host: {}\r\nCookie: {}\r\nContent-Type: application/json\r\n", host, cookie),
                   R"({"manual":{}})"),
         403, ""},
        {"origin with a path",
         post_with(fmt::format("Host: {}\r\nCookie: {}\r\nOrigin: {}/\r\nContent-Type: application/json\r\n", host, cookie,
                               origin),
                   R"({"manual":{}})"),
         403, ""},
        {"origin in capitals",
         post_with(fmt::format("Host: {}\r\nCookie: {}\r\nOrigin: HTTP://127.0.0.1:{}\r\nContent-Type: application/json\r\n",
                               host, cookie, s.port),
                   R"({"manual":{}})"),
         403, ""},
        {"post as text", post_with(fmt::format("Host: {}\r\nCookie: {}\r\nOrigin: {}\r\nContent-Type: text/plain\r\n", host,
                                               cookie, origin),
                                   R"({"manual":{}})"),
         415, "Content-Type は application/json にしてください"},
        {"json with a charset",
         s.post("/api/layout", R"({"manual":{}})", "").replace(s.post("/api/layout", "").find("application/json"), 16,
                                                               "application/json;charset=UTF-8"),
         200, "["},
        {"chunked body",
         fmt::format("POST /api/layout HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: {}\r\nContent-Type: "
                     "application/json\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n{{\"manual\":{{}}}}\r\n0\r\n\r\n",
                     host, cookie, origin),
         413, "本文が大きすぎます"},
        {"declared 1,048,577",
         fmt::format("POST /api/layout HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: {}\r\nContent-Type: "
                     "application/json\r\nContent-Length: 1048577\r\n\r\n",
                     host, cookie, origin),
         413, "本文が大きすぎます"},
        {"declared 1,048,576", s.post("/api/layout", padded), 200, "["},
        {"expect with a bad origin",
         fmt::format("POST /api/layout HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: http://evil.example\r\nContent-Type: "
                     "application/json\r\nExpect: 100-continue\r\nContent-Length: 13\r\n\r\n",
                     host, cookie),
         403, ""},
        {"head on the state", s.get("/api/state", {}, "HEAD"), 405, ""},
        {"head on the page", s.get("/", {}, "HEAD"), 405, ""},
        {"put on save", fmt::format("PUT /api/save HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nContent-Length: 0\r\n\r\n", host,
                                    cookie),
         405, ""},
        {"head on layout", s.get("/api/layout", {}, "HEAD"), 405, ""},
        {"dot dot", s.get("/media/asset/../api/state"), 404, "見つかりません"},
        {"encoded dots", s.get("/%2e%2e/api/state"), 404, ""},
        {"encoded slash", s.get("/media/asset/S01-C01%2F..%2Fa.png"), 404, ""},
        {"range past the end", s.get("/media/asset/S01-C01", "Range: bytes=1000-\r\n"), 416, ""},
        {"post to an unknown path", s.post("/nothing", R"({"manual":{}})"), 404, ""},
        {"post to a media path with an unknown cut", s.post("/media/asset/S09-C09", "{}"), 405, ""},
        {"token on another path", fmt::format("GET /api/state?token={} HTTP/1.1\r\nHost: {}\r\n\r\n", s.token, host), 403,
         ""},
        {"wrong token", fmt::format("GET /?token=abc HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\n\r\n", host, cookie), 403, ""},
        {"token without value", fmt::format("GET /?token HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\n\r\n", host, cookie), 403,
         ""},
        {"malformed request line", "GARBAGE\r\n\r\n", 400, "要求を読めません"},
        {"header line of 100 KB",
         fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nX-Long: {}\r\n\r\n", host, std::string(100 * 1024, 'a')), 400,
         "要求を読めません"},
    };
    // Beyond each row's status, every answer is checked: no interim 100 Continue, never chunked,
    // always a Content-Length, an Allow header on each 405.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A HEAD answer has no body, so the exchange is told not to wait for one.
        const bool head = row.request.starts_with("HEAD ");
        const RawResponse r = s.exchange(row.request, head);
        EXPECT_EQ(r.status, row.status);
        if (!row.body_part.empty()) {
            EXPECT_NE(r.body.find(row.body_part), std::string::npos) << r.body;
        }
        EXPECT_EQ(r.raw_head.find("100 Continue"), std::string::npos);
        EXPECT_EQ(r.header("Transfer-Encoding"), std::nullopt);
        ASSERT_TRUE(r.header("Content-Length"));
        if (r.status == 405) {
            EXPECT_TRUE(r.header("Allow"));
        }
        // Answers 416 and 206 are left out of the trailing security header check.
        if (r.status != 416 && r.status != 206) expect_security_headers(r);
    }
    // None of the rows stopped the server.
    expect_page_served();
}

TEST_F(Hostile, ContinueIsSentOnlyAfterTheChecks)
{
    Client client(server->port);
    const std::string body = R"({"manual":{}})";
    // The head passes the host, cookie, origin and content type checks, so the interim answer is
    // due before the body is sent.
    client.send(fmt::format("POST /api/layout HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: {}\r\nContent-Type: "
                            "application/json\r\nExpect: 100-continue\r\nContent-Length: {}\r\n\r\n",
                            server->host(), server->cookie(), server->origin(), body.size()));
    // The interim answer comes before the body is sent.
    char buffer[64];
    // Reads with a 5 s limit before any body is sent; a server that waited for the body would fail
    // here.
    auto n = client.socket().read_some(buffer, sizeof buffer, std::chrono::seconds(5));
    ASSERT_TRUE(n);
    // The interim answer must be exactly this status line and a blank line, nothing more.
    EXPECT_EQ(std::string(buffer, *n), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(body);
    EXPECT_EQ(client.read().status, 200u);
}

TEST_F(Hostile, TokenExchangeAndTheLogLineOfARefusal)
{
    // Token in the query at /: the first token wins over the later token=x, and the answer is a
    // 303 back to / that sets the session cookie.
    const auto exchange = server->exchange(
        fmt::format("GET /?a=1&token={}&token=x HTTP/1.1\r\nHost: {}\r\n\r\n", server->token, server->host()));
    EXPECT_EQ(exchange.status, 303u);
    EXPECT_EQ(exchange.header("Location"), "/");
    EXPECT_EQ(exchange.header("Set-Cookie"),
              fmt::format("qrn_{}={}; HttpOnly; SameSite=Strict; Path=/", server->port, server->token));
    EXPECT_EQ(exchange.body, "");
    expect_security_headers(exchange);

    // A 100-character path; the token is exchanged only at /, so without a cookie this request is
    // refused.
    const std::string long_path = "/" + std::string(99, 'p');
    EXPECT_EQ(server->exchange(fmt::format("GET {}?token={} HTTP/1.1\r\nHost: {}\r\n\r\n", long_path, server->token,
                                           server->host()))
                  .status,
              403u);
    // Stops the server so the event log is complete before it is read.
    server->quit();
    const auto events = server->events();
    const auto line = std::ranges::find_if(events, [](const ServerEvent& e) { return e.message.starts_with("403 GET /pp"); });
    ASSERT_NE(line, events.end());
    EXPECT_EQ(line->level, EVENT_WARN);
    // The logged path is cut to its first 80 characters and followed by the reason.
    EXPECT_EQ(line->message, "403 GET " + long_path.substr(0, 80) + ": クッキーがありません");
    // No event may contain the token, though it was in the request lines.
    for (const auto& e : events) EXPECT_EQ(e.message.find(server->token), std::string::npos);
    EXPECT_EQ(events.back().message, "bubbles を終了しました");
}

TEST_F(Hostile, DrippedHeadIsDroppedWhileOthersAreServed)
{
    Client dripper(server->port);
    const std::string head = server->get("/api/state");
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    // Sends the head one byte at a time; between bytes another client is served in full, then the
    // dripper waits up to 300 ms to see whether the server closed it.
    for (std::size_t i = 0; i < head.size() && !closed; ++i) {
        if (!dripper.socket().write_all(std::string_view(&head[i], 1), std::chrono::seconds(1))) break;
        EXPECT_EQ(server->exchange(server->get("/api/state")).status, 200u);
        closed = dripper.closed_by_peer(milliseconds(300));
    }
    // The dripper must be closed, at the latest 3 s after its last byte; with the 1.5 s head time
    // the whole run stays under 6 s.
    EXPECT_TRUE(closed || dripper.closed_by_peer(std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    expect_page_served();
}

// With every slot taken, the oldest connection that never showed the cookie
// gives way to a newcomer; the user's own connection keeps its slot.
TEST(HostileSlots, FullTableGivesTheOldestUntrustedSlotToANewcomer)
{
    TempDir dir;
    ServerOptions options;
    // Eight slots, and a ten-minute head time, so no idle connection is closed for time during the
    // test.
    options.limits.max_connections = 8;
    options.limits.head_time = std::chrono::minutes(10);
    RunningServer server(editor_model(dir.path()), {}, nullptr, options);
    // The user's request shows the cookie, so this connection counts as trusted.
    Client user(server.port);
    user.send(server.get("/api/state"));
    ASSERT_EQ(user.read().status, 200u);
    std::vector<std::unique_ptr<Client>> idle;
    // Seven connections that never send anything fill the remaining seven slots.
    for (int i = 0; i < 7; ++i) idle.push_back(std::make_unique<Client>(server.port));

    // The ninth connection finds the table full.
    Client newcomer(server.port);
    newcomer.send(server.get("/api/state"));
    EXPECT_EQ(newcomer.read().status, 200u);
    // The oldest idle connection is the one closed for the newcomer; the others stay open, checked
    // without waiting.
    EXPECT_TRUE(idle.front()->closed_by_peer(std::chrono::seconds(30)));
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->closed_by_peer(milliseconds(0))) << i;
    user.send(server.get("/api/state"));
    // The user's connection kept its slot through the eviction.
    EXPECT_EQ(user.read().status, 200u);
}

// Requests without the cookie, pipelined by a client that never reads its
// answers, and a body that never comes: the loop answers the user meanwhile.
TEST(HostileSlots, ClientsThatNeverReadOrNeverSendTheBodyDoNotHoldTheLoop)
{
    TempDir dir;
    ServerOptions options;
    options.limits.io_time = std::chrono::minutes(10); // what a client could hold the loop for
    RunningServer server(editor_model(dir.path()), {}, nullptr, options);
    const std::string body = R"({"manual":{}})";
    // A full POST with the cookie; silent sends all but the body, so its request waits for a body
    // that does not come yet.
    const std::string post = server.post("/api/layout", body);
    Client silent(server.port);
    silent.send(post.substr(0, post.size() - body.size()));
    // Written until the server stops taking more, which it does once its
    // answers fill the buffers of a client that never reads.
    const std::string request = fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\n\r\n", server.host());
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += request;
    Client never_reads(server.port);
    std::atomic<bool> stalled{false};
    // Writes 64 KiB chunks until one does not finish within 2 s, or 200 chunks; stalled is set
    // also when the loop ends, so the wait below ends too.
    std::jthread writer([&] {
        for (int i = 0; i < 200 && !stalled; ++i)
            stalled = !never_reads.socket().write_all(chunk, std::chrono::seconds(2));
        stalled = true;
    });
    // Waits up to 60 s for the stall, so the user's requests below are made while the server holds
    // unread answers.
    for (int i = 0; i < 600 && !stalled; ++i) std::this_thread::sleep_for(milliseconds(100));
    // Five requests from the user are served while both clients hold their connections.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(server.exchange(server.get("/api/state")).status, 200u) << i;
    writer.join();
    never_reads.socket().shutdown();
    // The body, sent last, still completes the waiting request.
    silent.send(body);
    EXPECT_EQ(silent.read().status, 200u);
}

// A local process without the token tries to lock the user out: 80
// connections that hold the 64 slots and come back whenever they are closed,
// and three that pipeline requests and never read the answers. The attack
// ends by itself once the user is done, or after two minutes. Every request
// of the user is answered; how long each took is reported.
TEST(HostileSlots, UserIsServedWhileOthersHoldTheSlotsAndNeverRead)
{
    TempDir dir;
    RunningServer server(editor_model(dir.path()), {}, nullptr);
    // The hostile clients run until done is set or two minutes have passed.
    const auto attack_end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::atomic<bool> done{false};
    const auto attacking = [&] { return !done && std::chrono::steady_clock::now() < attack_end; };
    // holds counts connections made, reconnects included.
    std::atomic<int> holds{0};
    std::string pipeline;
    // At least 256 KiB of cookie-less requests, written again and again.
    while (pipeline.size() < 256 * 1024)
        pipeline += fmt::format("GET /api/state HTTP/1.1\r\nHost: {}\r\n\r\n", server.host());
    std::vector<std::jthread> attackers;
    // Declared after the threads' vector, so it is destroyed first: done is set before the
    // jthreads are joined, even when an ASSERT returns early.
    struct EndAttack {
        std::atomic<bool>& done;
        ~EndAttack() { done = true; } // before the threads are joined, on every way out
    } end_attack{done};
    for (int i = 0; i < 80; ++i) {
        attackers.emplace_back([&] {
            while (attacking()) {
                // Each holder connects, sends a request line whose head never ends, then reads; a
                // timeout means the slot is still held, anything else sends it round to connect
                // again.
                auto socket = platform::Socket::connect_loopback(server.port);
                if (!socket) continue;
                ++holds;
                (void)socket->write_all("GET / HTTP/1.1\r\n", milliseconds(100)); // a head that never ends
                char c;
                while (attacking()) {
                    auto n = socket->read_some(&c, 1, milliseconds(100));
                    if (!n && n.error() == std::errc::timed_out) continue;
                    break; // closed: come back
                }
            }
        });
    }
    for (int i = 0; i < 3; ++i) {
        attackers.emplace_back([&] {
            while (attacking()) {
                auto socket = platform::Socket::connect_loopback(server.port);
                if (!socket) continue;
                while (attacking()) {
                    // A timed-out write means the server is not reading and the write is tried
                    // again; any other error means the connection is gone.
                    auto written = socket->write_all(pipeline, milliseconds(100));
                    if (!written && written.error() != std::errc::timed_out) break; // closed: come back
                }
            }
        });
    }
    // Waits up to 30 s for 80 connections to have been made; since reconnects count too, this
    // shows the holders run, not that 80 are open at once.
    for (int i = 0; i < 600 && holds < 80; ++i) std::this_thread::sleep_for(milliseconds(50));
    ASSERT_GE(holds, 80);

    std::vector<double> latencies;
    // Twenty requests from the user, each timed from sending to the answer.
    for (int i = 0; i < 20; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        const auto answer = server.exchange(server.get("/api/state"));
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        EXPECT_EQ(answer.status, 200u) << "request " << i;
    }
    done = true;
    // clear joins each thread; attacking() is already false, so each loop ends after its current
    // call.
    attackers.clear();
    std::ranges::sort(latencies);
    // For 20 sorted values, index 10 is the upper of the two middle ones.
    RecordProperty("user_latency_median_ms", static_cast<int>(latencies[latencies.size() / 2]));
    RecordProperty("user_latency_max_ms", static_cast<int>(latencies.back()));
    fmt::print("user's requests under the attack: median {:.0f} ms, longest {:.0f} ms\n", latencies[latencies.size() / 2],
               latencies.back());
    // The log holds no more than the minute's refusal lines and the count of the rest.
    server.quit();
    const auto events = server.events();
    const auto refusals = std::ranges::count_if(events, [](const ServerEvent& e) { return e.message.starts_with("403 "); });
    // Two minutes can touch three minute windows, each allowing REFUSAL_LINES_PER_MINUTE lines;
    // the count lines do not start with "403 " and are not counted.
    EXPECT_LE(refusals, static_cast<std::ptrdiff_t>(REFUSAL_LINES_PER_MINUTE * 3));
}

TEST(HostileMedia, NinthStreamingAnswerIsRefused)
{
    TempDir dir;
    const fs::path big = dir.path() / "big.mp4";
    write_file(big, "");
    // A 2 GiB sparse file, so the streaming answers do not end during the test and use no disk
    // space.
    fs::resize_file(big, std::uint64_t{1} << 31); // sparse: nothing is written
    std::map<std::string, SharedMedia> media{{"S01-C03", open_media_file(big).value()}};
    RunningServer server(editor_model(dir.path()), std::move(media), open_media_file(big).value());
    std::vector<std::unique_ptr<Client>> readers;
    // Eight streaming answers, each read only until it has started, so each holds a media permit.
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<Client>(server.port));
        readers.back()->send(server.get("/media/asset/S01-C03"));
        // Each answer has started before the next request.
        auto r = readers.back()->read(true);
        ASSERT_EQ(r.status, 200u);
    }
    // The ninth media request, for the audio file, finds no permit left.
    const auto refused = server.exchange(server.get("/media/audio"));
    EXPECT_EQ(refused.status, 503u);
    EXPECT_NE(refused.body.find("メディアの要求が多すぎます"), std::string::npos);
    readers.pop_back(); // the browser goes away: its permit comes back
    RawResponse accepted;
    // Retries for up to 5 s, since the server notices the closed connection only some time later.
    for (int i = 0; i < 50 && accepted.status != 206; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        accepted = server.exchange(server.get("/media/audio", "Range: bytes=0-9\r\n"));
    }
    EXPECT_EQ(accepted.status, 206u);
    // The sparse file reads as zeros, so bytes 0-9 are ten zero bytes.
    EXPECT_EQ(accepted.body, std::string(10, '\0'));
    readers.clear();
}

} // namespace
} // namespace qrn::testing
