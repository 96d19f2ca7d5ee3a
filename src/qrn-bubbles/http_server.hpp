#pragma once
// The editor's small threaded HTTP/1.1 server. A thread accepts connections
// on the loopback listener; each connection has a thread of its own that
// reads request heads and hands each complete head to the request loop,
// which takes them one at a time with next(). The program sees the raw
// target and every header as sent (repeated ones included), has a body read
// only when it asks, has the interim 100 sent only when it asks, and sets
// every answer's Content-Length itself; nothing is ever sent in chunks and
// nothing is answered behind its back, except a request head that cannot be
// read at all (400, then the connection closes).
//
// No client can hold the thread that takes requests: a body is read, and a
// whole answer written, by the connection's own thread. When every
// connection slot is taken, a connection that has not shown itself trusted
// (the program's test of a request head) gives way to a newer one, oldest
// first, once it has waited a short grace time for a request of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/io_result.hpp"

namespace qrn {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpLimits {
    // Connections open at once; a further one waits until a slot frees or
    // an untrusted connection gives way.
    std::size_t max_connections = 64;
    // How long an untrusted connection may wait for its request before it
    // can be made to give way: enough for any real client to send its head.
    std::chrono::milliseconds untrusted_grace{250};
    // A request head must arrive whole within this time.
    std::chrono::milliseconds head_time{10'000};
    // Each wait for a body's bytes or for room to write.
    std::chrono::milliseconds io_time{10'000};
    // Each wait for room while a long answer is streamed.
    std::chrono::milliseconds stream_time{30'000};
};

class HttpConnection;

// One request, owned by whoever answers it; answering on another thread is
// fine. Dropping it unanswered closes the connection.
class HttpRequest {
public:
    HttpRequest(std::shared_ptr<HttpConnection> connection, std::string method, std::string target,
                std::vector<HttpHeader> headers, std::optional<std::uint64_t> content_length, bool chunked,
                bool keep_alive);
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest();

    const std::string& method() const { return method_; }
    const std::string& target() const { return target_; }
    const std::vector<HttpHeader>& headers() const { return headers_; }
    // The declared body length; none when the body's length is not declared
    // (chunked).
    std::optional<std::uint64_t> content_length() const { return content_length_; }
    // The client waits for the interim 100 before it sends its body.
    bool expects_continue() const;

    // Hands the request back to its connection's thread, which sends the
    // interim 100 when the client waits for it, reads the declared body (at
    // most `max_bytes` of it, max_bytes + 1 when the declared length is
    // larger, so that the caller sees it is too large) and then queues the
    // request again for next(), with body() set.
    static void read_body_later(std::unique_ptr<HttpRequest> request, std::size_t max_bytes);
    // The body once it has been read; a read that failed is an error.
    const std::optional<platform::IoResult<std::string>>& body() const { return body_; }

    // The status line and headers as given (no header is added), then the
    // body unless the request is a HEAD; the headers must carry the body's
    // Content-Length. The connection's thread writes it once the request is
    // let go of, so the caller never waits for the client.
    void respond(unsigned status, const std::vector<HttpHeader>& headers, std::string_view body);
    // A streamed answer, only on a thread of its own: the head, then the body
    // in pieces (dropped for HEAD), written at once.
    platform::IoResult<void> respond_head(unsigned status, const std::vector<HttpHeader>& headers);
    platform::IoResult<void> write_body(std::string_view piece);
    // The answer ends before the length it declared: the connection closes
    // after it, so that the client does not wait for the missing bytes.
    void cut_short() { failed_ = true; }

private:
    friend class HttpConnection;
    // On the connection's thread.
    void read_body_now(std::size_t max_bytes);

    std::shared_ptr<HttpConnection> connection_;
    std::string method_;
    std::string target_;
    std::vector<HttpHeader> headers_;
    std::optional<std::uint64_t> content_length_;
    bool chunked_ = false;
    bool keep_alive_ = false;
    std::optional<platform::IoResult<std::string>> body_;
    bool body_read_ = false;
    bool answered_ = false;
    bool failed_ = false;
};

using HttpRequestPtr = std::unique_ptr<HttpRequest>;

// What next() found: a request, nothing within the wait, or an accept error.
struct HttpWaitEmpty {};
using HttpNext = std::variant<HttpRequestPtr, HttpWaitEmpty, std::error_code>;

// A request head as the parser read it.
struct RequestHead {
    std::string method;
    std::string target;
    std::vector<HttpHeader> headers;
    std::optional<std::uint64_t> content_length; // none when chunked
    bool chunked = false;
    bool keep_alive = false;
};

enum class HeadParse { complete, need_more, refused };

// Reads a head from the front of `buffer`; when complete, its bytes are
// taken off the buffer (a body or a next request stays). A head that breaks
// the grammar or passes the parser's size limit is refused.
HeadParse parse_request_head(std::string& buffer, RequestHead& head);

// The status line and headers of an answer, as sent.
std::string http_response_head(unsigned status, const std::vector<HttpHeader>& headers);

// The answer to a request head that cannot be read, made by the program.
using HttpBadRequestAnswer = std::pair<std::vector<HttpHeader>, std::string>;

// Whether a request head shows that its connection comes from a trusted
// client; asked on the connection's thread for every head.
using HttpTrust = std::function<bool(const RequestHead&)>;

class HttpServer {
public:
    // Listens on 127.0.0.1 and the port (0: the system chooses) and starts
    // accepting. `bad_request` gives the headers and body of the 400.
    static platform::IoResult<std::shared_ptr<HttpServer>> start(std::uint16_t port, HttpBadRequestAnswer bad_request,
                                                                HttpLimits limits = {});
    ~HttpServer();

    std::uint16_t port() const { return port_; }
    // The test of trust; until it is set no connection is trusted.
    void trust(HttpTrust test);
    // The next request, waiting at most `limit`.
    HttpNext next(std::chrono::milliseconds limit);
    // Answers given but not yet written by their connections' threads.
    std::size_t unsent_answers() const;
    // Stops accepting and closes every connection that waits for a head;
    // answers in progress go on. Also done when the server is dropped.
    void stop();

    struct State;

private:
    HttpServer(std::shared_ptr<State> state, std::uint16_t port) : state_(std::move(state)), port_(port) {}
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
};

} // namespace qrn
