#pragma once
// The HTTP client that the engines share: one connection handle, a limit on
// connecting and a limit on each whole request (from connecting until the
// reply body has been read), bodies capped in size. A failure to connect or
// to get a reply in time is an error of the client's own; a reply with any
// status is a reply. The body of a reply outside 200 to 299 is never read.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "qrn-base/error.hpp"

namespace qrn {

struct HttpSettings {
    // Zero is a limit of zero: every request fails at once with a time-out.
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds request_timeout{180'000};
    std::uint64_t max_body_bytes = std::uint64_t{1} << 30;
    // Watched by every request; a default token is never requested.
    std::stop_token cancel;

    // From whole seconds, as the configuration gives them.
    static HttpSettings from_seconds(std::uint64_t connect_s, std::uint64_t request_s);
};

struct HttpReply {
    long status = 0;
    std::string body; // empty unless the status is 2xx and the body was asked for

    bool success() const { return status >= 200 && status <= 299; }
};

struct RequestOptions {
    // false: only the status matters; the transfer ends once it is known.
    bool read_body = true;
    // A tighter limit on the whole request than the client's own.
    std::optional<std::chrono::milliseconds> total_limit;
    // A tighter cap on the body than the client's own.
    std::optional<std::uint64_t> max_body_bytes;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "a=b&c=d", form-encoded: ASCII letters, digits and *-._ as they are, a
// space as '+', every other byte as %XX.
std::string form_encode(const QueryPairs& pairs);

class HttpClient {
public:
    static Result<std::shared_ptr<HttpClient>> create(const HttpSettings& settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpSettings& settings() const { return settings_; }

    // GET without a body.
    Result<HttpReply> get(std::string_view url, const RequestOptions& options = {});
    // POST with the query appended to the URL and, when given, a compact
    // JSON body (application/json); without one the request has no body
    // and no content type.
    Result<HttpReply> post(std::string_view url, const QueryPairs& query, std::optional<std::string_view> json_body,
                           const RequestOptions& options = {});

private:
    struct Handle;
    HttpClient(HttpSettings settings, std::unique_ptr<Handle> handle);
    Result<HttpReply> perform(bool post, std::string_view url, const QueryPairs& query,
                              std::optional<std::string_view> json_body, const RequestOptions& options);

    HttpSettings settings_;
    std::unique_ptr<Handle> handle_;
};

} // namespace qrn
