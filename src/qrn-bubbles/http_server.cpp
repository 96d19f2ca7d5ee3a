/*
 * Serves HTTP/1.1 on a loopback listener, one detached thread per connection, and hands parsed
 * requests to a single consumer through next. The accept thread gives each connection a slot; when
 * all are taken it evicts the oldest untrusted connection whose grace time is over. A connection
 * thread reads a head, pushes the HttpRequest onto the shared queue and waits. When the consumer
 * asks for the body it reads it and pushes the request again. When the request is destroyed it
 * writes the queued answer. Reuse depends on the request having been answered and fully read
 * without failure.
 */
#include "qrn-bubbles/http_server.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>

#include "platform/socket.hpp"

namespace qrn {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t read_piece = 16 * 1024;
// After a refused head, what the peer still sends is read away for a while,
// so that the close does not turn into a reset that loses the answer.
constexpr milliseconds linger_time{2000};
constexpr std::size_t linger_bytes = 1 << 20;

// Rejects control bytes so a header name or value cannot break the response head into extra lines.
bool plain_header_text(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace

class HttpConnection {
public:
    using Counter = std::shared_ptr<std::atomic<std::size_t>>;

    HttpConnection(platform::Socket socket, HttpLimits limits, Counter unsent)
        : socket_(std::move(socket)), limits_(limits), unsent_(std::move(unsent))
    {
    }

    const HttpLimits& limits() const { return limits_; }
    platform::Socket& socket() { return socket_; }
    std::string& buffer() { return buffer_; }

    // Wakes a connection that waits for a head, at the server's stop.
    void interrupt_head_wait()
    {
        std::lock_guard lock(mutex_);
        // The socket is shut only while a head is awaited; a connection busy with a request
        // finishes it. interrupted_ covers a thread that is between heads, whose next begin_head
        // then returns false.
        if (reading_head_ && !closed_) socket_.shutdown();
        interrupted_ = true;
    }
    // False when the server has stopped meanwhile.
    bool begin_head()
    {
        std::lock_guard lock(mutex_);
        reading_head_ = true;
        // Set once, at the first head wait, so the untrusted grace time counts from when this
        // connection's thread began serving.
        if (!serving_since_) serving_since_ = Clock::now();
        return !interrupted_;
    }
    void end_head()
    {
        std::lock_guard lock(mutex_);
        reading_head_ = false;
    }

    void mark_trusted()
    {
        std::lock_guard lock(mutex_);
        trusted_ = true;
    }
    // Whether it may give way to a newer connection (never once trusted or
    // over), and from when on: unknown until its thread has begun to wait
    // for a head, so that the grace time is all its own.
    struct Yield {
        bool may = false;
        std::optional<Clock::time_point> from;
    };
    Yield yields() const
    {
        std::lock_guard lock(mutex_);
        if (trusted_ || closed_ || evicted_) return {};
        // May give way, but when is unknown, so take_slot neither evicts it nor times its wait by
        // it.
        if (!serving_since_) return {true, std::nullopt};
        return {true, *serving_since_ + limits_.untrusted_grace};
    }
    // Its thread wakes from any wait on the socket and ends.
    void evict()
    {
        std::lock_guard lock(mutex_);
        evicted_ = true;
        // Shutting the socket makes any blocking read or write of its thread fail, so the thread
        // leaves its loop.
        if (!closed_) socket_.shutdown();
    }
    bool holds_slot() const
    {
        std::lock_guard lock(mutex_);
        return !closed_ && !evicted_;
    }
    void close_socket()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        socket_.close();
    }

    // The request's side: output for the connection's thread to write.
    void queue_output(std::string bytes)
    {
        std::lock_guard lock(mutex_);
        output_ += bytes;
        ++answers_;
        // The shared counter counts this answer until the connection thread reports it written or
        // abandoned through answers_done.
        ++*unsent_;
    }
    void hand_back(std::unique_ptr<HttpRequest> request, std::size_t max_bytes)
    {
        std::lock_guard lock(mutex_);
        fetch_ = std::move(request);
        fetch_limit_ = max_bytes;
        cv_.notify_all();
    }
    void finish(bool reusable)
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        reusable_ = reusable;
        cv_.notify_all();
    }

    // The connection's side: what to do next with the handed-over request.
    struct Turn {
        std::unique_ptr<HttpRequest> fetch; // its body is to be read
        std::size_t fetch_limit = 0;
        bool reusable = false; // else: answered or dropped
        std::string output;
        std::size_t answers = 0; // in the output
    };
    Turn wait_turn()
    {
        std::unique_lock lock(mutex_);
        // A body fetch takes priority; done_ is reset only when the request has ended, so the next
        // request's finish is not mistaken for this one's.
        cv_.wait(lock, [&] { return done_ || fetch_; });
        if (fetch_) return Turn{std::move(fetch_), fetch_limit_, false, {}};
        done_ = false;
        return Turn{nullptr, 0, reusable_, std::exchange(output_, {}), std::exchange(answers_, 0)};
    }
    // The answers of a turn are written, or will never be.
    void answers_done(std::size_t count) { *unsent_ -= count; }
    static void read_body(HttpRequest& request, std::size_t max_bytes) { request.read_body_now(max_bytes); }

private:
    platform::Socket socket_;
    HttpLimits limits_;
    std::string buffer_; // received, not yet parsed or read
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::unique_ptr<HttpRequest> fetch_;
    std::size_t fetch_limit_ = 0;
    std::string output_;
    std::size_t answers_ = 0;
    Counter unsent_; // the server's count of answers not yet written
    std::optional<Clock::time_point> serving_since_;
    bool done_ = false;
    bool reusable_ = false;
    bool reading_head_ = false;
    bool interrupted_ = false;
    bool trusted_ = false;
    bool evicted_ = false;
    bool closed_ = false;
};

std::string http_response_head(unsigned status, const std::vector<HttpHeader>& headers)
{
    http::response<http::empty_body> head;
    // Only the head is serialized; split(true) stops after the header. Headers with an empty name
    // or control bytes are silently left out, and Content-Length is whatever the caller supplied.
    head.version(11);
    head.result(status);
    for (const auto& h : headers)
        if (plain_header_text(h.name) && plain_header_text(h.value) && !h.name.empty()) head.insert(h.name, h.value);
    http::serializer<false, http::empty_body> writer{head};
    writer.split(true);
    std::string out;
    boost::beast::error_code ec;
    while (!ec && !writer.is_header_done()) {
        writer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
            std::size_t size = 0;
            for (const auto b : boost::beast::buffers_range_ref(buffers)) {
                out.append(static_cast<const char*>(b.data()), b.size());
                size += b.size();
            }
            writer.consume(size);
        });
    }
    return out;
}

HttpRequest::HttpRequest(std::shared_ptr<HttpConnection> connection, std::string method, std::string target,
                         std::vector<HttpHeader> headers, std::optional<std::uint64_t> content_length, bool chunked,
                         bool keep_alive)
    : connection_(std::move(connection)), method_(std::move(method)), target_(std::move(target)),
      headers_(std::move(headers)), content_length_(content_length), chunked_(chunked), keep_alive_(keep_alive)
{
}

HttpRequest::~HttpRequest()
{
    const bool body_done = content_length_ == std::uint64_t{0} || body_read_;
    // Reusable only when keep-alive, answered, not failed, not chunked, and the body is fully
    // consumed or empty. For example, a request declaring 10 body bytes that were never read
    // closes the connection, since those bytes would otherwise be parsed as the next head.
    connection_->finish(keep_alive_ && answered_ && !failed_ && !chunked_ && body_done);
}

bool HttpRequest::expects_continue() const
{
    for (const auto& h : headers_)
        if (boost::beast::iequals(h.name, "Expect") && boost::beast::iequals(h.value, "100-continue")) return true;
    return false;
}

void HttpRequest::read_body_later(std::unique_ptr<HttpRequest> request, std::size_t max_bytes)
{
    auto connection = request->connection_;
    connection->hand_back(std::move(request), max_bytes);
}

void HttpRequest::read_body_now(std::size_t max_bytes)
{
    // A second read, or a chunked request with no length, is refused with invalid_argument and
    // marks the request failed.
    if (body_ || !content_length_) {
        body_ = std::unexpected(std::make_error_code(std::errc::invalid_argument));
        failed_ = true;
        return;
    }
    if (expects_continue() &&
        !connection_->socket().write_all("HTTP/1.1 100 Continue\r\n\r\n", connection_->limits().io_time))
        failed_ = true;
    const std::uint64_t declared = *content_length_;
    // One byte past max_bytes is read so the caller can tell an over-limit body. With max 1000 and
    // a declared 5000, 1001 bytes are read, body_read_ is false and the connection will not be
    // reused.
    const std::uint64_t want = std::min<std::uint64_t>(declared, std::uint64_t{max_bytes} + 1);
    std::string& pending = connection_->buffer();
    // Bytes already buffered after the head are used first; only the rest is read from the socket,
    // each read limited by io_time.
    std::string body = pending.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(want, pending.size())));
    pending.erase(0, body.size());
    char piece[read_piece];
    while (body.size() < want) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(want - body.size(), sizeof piece));
        auto n = connection_->socket().read_some(piece, ask, connection_->limits().io_time);
        if (!n || *n == 0) {
            failed_ = true;
            // A zero-byte read means the peer closed early and is reported as connection_aborted.
            body_ = std::unexpected(n ? std::make_error_code(std::errc::connection_aborted) : n.error());
            return;
        }
        body.append(piece, *n);
    }
    // A body read only in part leaves the connection unusable.
    body_read_ = want == declared;
    if (!body_read_) failed_ = true;
    body_ = std::move(body);
}

void HttpRequest::respond(unsigned status, const std::vector<HttpHeader>& headers, std::string_view body)
{
    std::string out = http_response_head(status, headers);
    answered_ = true;
    if (method_ != "HEAD") out.append(body);
    connection_->queue_output(std::move(out));
}

platform::IoResult<void> HttpRequest::respond_head(unsigned status, const std::vector<HttpHeader>& headers)
{
    answered_ = true;
    // Writes immediately on the caller's thread, for streamed answers; write_body then sends
    // pieces under the longer stream_time.
    auto written = connection_->socket().write_all(http_response_head(status, headers), connection_->limits().io_time);
    if (!written) failed_ = true;
    return written;
}

platform::IoResult<void> HttpRequest::write_body(std::string_view piece)
{
    if (method_ == "HEAD") return {};
    auto written = connection_->socket().write_all(piece, connection_->limits().stream_time);
    if (!written) failed_ = true;
    return written;
}

HeadParse parse_request_head(std::string& buffer, RequestHead& head)
{
    // The body is read by the program, never by the parser; a fresh parser
    // reads the whole head each time, which the head size limit bounds.
    http::request_parser<http::buffer_body> parser;
    // The parser stops at the end of the head and never consumes body bytes, so the unlimited
    // body_limit only keeps it from refusing large declared lengths.
    parser.eager(false);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (!parser.is_header_done()) {
        const std::size_t n = parser.put(boost::asio::buffer(buffer.data() + used, buffer.size() - used), ec);
        used += n;
        if (ec == http::error::need_more) return HeadParse::need_more;
        if (ec) return HeadParse::refused;
        // No progress with no error is treated as waiting for more data.
        if (n == 0) return HeadParse::need_more;
    }
    // Only the head's bytes are removed; any body or pipelined bytes stay in the buffer.
    buffer.erase(0, used);
    const auto& message = parser.get();
    head.method = std::string(message.method_string());
    head.target = std::string(message.target());
    head.headers.clear();
    for (const auto& field : message)
        head.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    head.chunked = parser.chunked();
    head.content_length.reset();
    // A head with neither chunked coding nor Content-Length gets length 0, so it counts as having
    // no body.
    if (!head.chunked) head.content_length = parser.content_length() ? *parser.content_length() : 0;
    head.keep_alive = parser.keep_alive();
    return HeadParse::complete;
}

struct HttpServer::State {
    HttpLimits limits;
    HttpBadRequestAnswer bad_request;
    platform::LoopbackListener listener;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> live{0};
    HttpConnection::Counter unsent = std::make_shared<std::atomic<std::size_t>>(0);

    std::mutex mutex;
    std::condition_variable cv;      // a request or error queued
    std::condition_variable slot_cv; // a connection ended, or the server stops
    std::deque<std::variant<HttpRequestPtr, std::error_code>> queue;
    // In the order they were accepted.
    std::vector<std::weak_ptr<HttpConnection>> connections;
    std::shared_ptr<const HttpTrust> trust;

    // Copying the pointer under the lock lets trust replace the test while a head check still uses
    // the old one.
    std::shared_ptr<const HttpTrust> trust_test()
    {
        std::lock_guard lock(mutex);
        return trust;
    }

    void push(std::variant<HttpRequestPtr, std::error_code> item)
    {
        std::lock_guard lock(mutex);
        // After stop, pushed items are discarded; a discarded request's destructor still runs
        // finish, so its connection thread wakes instead of waiting forever.
        if (stopping) return;
        queue.push_back(std::move(item));
        cv.notify_one();
    }
};

namespace {

struct ParsedHead {
    HttpRequestPtr request;
};
struct HeadRefused {};
struct HeadAbsent {};
using HeadOutcome = std::variant<ParsedHead, HeadRefused, HeadAbsent>;

HeadOutcome read_head(HttpServer::State& state, const std::shared_ptr<HttpConnection>& connection)
{
    // One deadline covers the whole head, however many reads it takes.
    const auto deadline = Clock::now() + connection->limits().head_time;
    std::string& buffer = connection->buffer();
    char piece[read_piece];
    RequestHead head;
    for (;;) {
        if (!buffer.empty()) {
            const HeadParse parsed = parse_request_head(buffer, head);
            if (parsed == HeadParse::refused) return HeadRefused{};
            if (parsed == HeadParse::complete) break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0)) return HeadAbsent{};
        auto n = connection->socket().read_some(piece, sizeof piece, left);
        if (!n || *n == 0) return HeadAbsent{};
        buffer.append(piece, *n);
    }
    // A trusted connection can no longer be evicted for a newer one.
    if (const auto trust = state.trust_test(); trust && (*trust)(head)) connection->mark_trusted();
    return ParsedHead{std::make_unique<HttpRequest>(connection, std::move(head.method), std::move(head.target),
                                                    std::move(head.headers), head.content_length, head.chunked,
                                                    head.keep_alive)};
}

void refuse_head(HttpConnection& connection, const HttpBadRequestAnswer& answer)
{
    auto headers = answer.first;
    // Content-Length goes first so the 400 body is delimited even when the configured headers lack
    // it.
    headers.insert(headers.begin(), {"Content-Length", std::to_string(answer.second.size())});
    auto& socket = connection.socket();
    if (!socket.write_all(http_response_head(400, headers) + answer.second, connection.limits().io_time)) return;
    // Half-closing, then draining up to 1 MiB for up to two seconds, gives the peer time to read
    // the 400 answer.
    socket.shutdown_send();
    const auto until = Clock::now() + linger_time;
    char piece[read_piece];
    std::size_t drained = 0;
    while (drained < linger_bytes) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left <= milliseconds(0)) break;
        auto n = socket.read_some(piece, sizeof piece, left);
        if (!n || *n == 0) break;
        drained += *n;
    }
}

// Hands the request to the loop and waits until it is answered or dropped,
// reading its body in between when the loop asks; the answer is written
// here. True when the connection can take its next request.
bool hand_over(HttpServer::State& state, HttpConnection& connection, HttpRequestPtr request)
{
    state.push(std::move(request));
    for (;;) {
        HttpConnection::Turn turn = connection.wait_turn();
        if (turn.fetch) {
            HttpConnection::read_body(*turn.fetch, turn.fetch_limit);
            state.push(std::move(turn.fetch));
            continue;
        }
        // An answer that fails to write ends the connection, and its count is still released so
        // unsent_answers does not stay high.
        const bool written = turn.output.empty() || connection.socket().write_all(turn.output, connection.limits().io_time);
        connection.answers_done(turn.answers);
        return written && turn.reusable;
    }
}

void serve_connection(std::shared_ptr<HttpServer::State> state, std::shared_ptr<HttpConnection> connection)
{
    struct Live {
        HttpServer::State& state;
        HttpConnection& connection;
        ~Live()
        {
            // Runs on every exit path: the socket is closed, the live count drops and a waiting
            // take_slot rechecks.
            connection.close_socket();
            --state.live;
            std::lock_guard lock(state.mutex);
            state.slot_cv.notify_all();
        }
    } live{*state, *connection};
    for (;;) {
        if (!connection->begin_head()) break;
        HeadOutcome outcome = read_head(*state, connection);
        connection->end_head();
        if (std::holds_alternative<HeadAbsent>(outcome)) break;
        if (std::holds_alternative<HeadRefused>(outcome)) {
            refuse_head(*connection, state->bad_request);
            break;
        }
        // Ends the connection when the answer was not written or the request made it unusable.
        if (!hand_over(*state, *connection, std::move(std::get<ParsedHead>(outcome).request))) break;
    }
}

// Finds the new connection a slot: a free one, or that of the oldest
// untrusted connection whose grace time is over, which gives way. Waits
// while neither exists. False when the server stops meanwhile.
bool take_slot(HttpServer::State& state, const std::shared_ptr<HttpConnection>& connection)
{
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (state.stopping) return false;
        std::erase_if(state.connections, [](const auto& weak) {
            const auto held = weak.lock();
            // Closed and evicted connections no longer count toward max_connections.
            return !held || !held->holds_slot();
        });
        if (state.connections.size() < state.limits.max_connections) break;
        // Only the oldest that may give way is asked.
        const auto now = Clock::now();
        // The wait is capped at 50 milliseconds, so slots are rechecked at least that often even
        // with no notification.
        auto wake = now + milliseconds(50);
        std::shared_ptr<HttpConnection> victim;
        for (const auto& weak : state.connections) {
            const auto held = weak.lock();
            const auto yield = held ? held->yields() : HttpConnection::Yield{};
            if (!yield.may) continue;
            if (yield.from && *yield.from <= now) victim = held;
            else if (yield.from) wake = std::min(wake, *yield.from);
            // Only the first connection that may give way is considered; younger candidates wait
            // until it has been evicted or becomes trusted.
            break;
        }
        if (victim) {
            victim->evict();
            // Removed at once so its slot is free now, although its thread may still be ending and
            // is still counted in live.
            std::erase_if(state.connections, [&](const auto& weak) { return weak.lock() == victim; });
            break;
        }
        state.slot_cv.wait_until(lock, wake);
    }
    state.connections.push_back(connection);
    return true;
}

void accept_loop(std::shared_ptr<HttpServer::State> state)
{
    while (!state->stopping) {
        // The 50 millisecond timeout lets the loop notice stopping; an empty result means no
        // connection arrived.
        auto accepted = state->listener.accept(milliseconds(50));
        if (!accepted) {
            state->push(accepted.error());
            // Pauses after an accept error so a persistent failure does not spin and flood the
            // queue.
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        if (!*accepted) continue;
        auto connection = std::make_shared<HttpConnection>(std::move(**accepted), state->limits, state->unsent);
        // Returns only when the server is stopping.
        if (!take_slot(*state, connection)) return;
        ++state->live;
        try {
            std::thread(serve_connection, state, connection).detach();
        } catch (const std::system_error&) {
            // If no thread could be started, the count and socket are undone here, since no Live
            // guard exists.
            --state->live;
            connection->close_socket();
        }
    }
}

} // namespace

platform::IoResult<std::shared_ptr<HttpServer>> HttpServer::start(std::uint16_t port, HttpBadRequestAnswer bad_request,
                                                                 HttpLimits limits)
{
    auto listener = platform::LoopbackListener::bind(port);
    if (!listener) return std::unexpected(listener.error());
    auto state = std::make_shared<State>();
    state->limits = limits;
    state->bad_request = std::move(bad_request);
    state->listener = std::move(*listener);
    // The port is read back from the listener, which may differ from the one asked for.
    const std::uint16_t bound = state->listener.port();
    try {
        state->acceptor = std::thread(accept_loop, state);
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return std::shared_ptr<HttpServer>(new HttpServer(std::move(state), bound));
}

HttpServer::~HttpServer() { stop(); }

std::size_t HttpServer::unsent_answers() const { return *state_->unsent; }

void HttpServer::trust(HttpTrust test)
{
    auto shared = std::make_shared<const HttpTrust>(std::move(test));
    std::lock_guard lock(state_->mutex);
    state_->trust = std::move(shared);
}

HttpNext HttpServer::next(milliseconds limit)
{
    std::unique_lock lock(state_->mutex);
    // HttpWaitEmpty is returned when nothing arrives within limit; accept errors come through the
    // same queue as requests.
    if (!state_->cv.wait_for(lock, limit, [&] { return !state_->queue.empty(); })) return HttpWaitEmpty{};
    auto item = std::move(state_->queue.front());
    state_->queue.pop_front();
    if (auto* request = std::get_if<HttpRequestPtr>(&item)) return std::move(*request);
    return std::get<std::error_code>(item);
}

void HttpServer::stop()
{
    // The exchange makes a second call, including the one from the destructor, return at once.
    if (state_->stopping.exchange(true)) return;
    {
        std::lock_guard lock(state_->mutex);
        // Wakes an accept thread blocked in take_slot so that it sees stopping and the join below
        // can finish.
        state_->slot_cv.notify_all();
    }
    if (state_->acceptor.joinable()) state_->acceptor.join();
    state_->listener.close();
    // Queued requests are moved out under the lock and destroyed after it, at the end of stop;
    // each one's finish releases its waiting connection thread.
    std::deque<std::variant<HttpRequestPtr, std::error_code>> dropped;
    std::vector<std::weak_ptr<HttpConnection>> connections;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->queue);
        connections.swap(state_->connections);
    }
    for (const auto& weak : connections)
        if (auto connection = weak.lock()) connection->interrupt_head_wait();
}

} // namespace qrn
