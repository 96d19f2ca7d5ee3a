#include "qrn-engines/http_client.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>

#include <curl/curl.h>
#include <fmt/format.h>

namespace qrn {
namespace {

std::once_flag curl_global_once;
CURLcode curl_global_result = CURLE_OK;

// Beyond any wait that matters, and far from overflowing a long of milliseconds.
constexpr std::uint64_t max_seconds = 1'000'000'000'000ULL;

std::chrono::milliseconds from_seconds_saturating(std::uint64_t seconds)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, max_seconds) * 1000));
}

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

void append_form_encoded(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) out += ch;
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
}

// A host of this machine's own: such requests never go through a proxy.
bool is_loopback_url(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    bool loopback = false;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
        const std::string_view name(host);
        loopback = name == "localhost" || name == "[::1]" ||
                   (name.starts_with("127.") && name.find_first_not_of("0123456789.") == std::string_view::npos);
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return loopback;
}

struct Transfer {
    CURL* curl = nullptr;
    bool read_body = true;
    std::uint64_t cap = 0;
    std::string body;
    bool stopped_on_purpose = false;
    bool over_cap = false;
    bool out_of_memory = false;
};

long response_code(CURL* curl)
{
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const long status = response_code(transfer.curl);
    // Returning fewer bytes than given ends the transfer.
    if (!transfer.read_body || status < 200 || status > 299) {
        transfer.stopped_on_purpose = true;
        return 0;
    }
    if (bytes > transfer.cap - transfer.body.size()) {
        transfer.over_cap = true;
        return 0;
    }
    try {
        transfer.body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        transfer.out_of_memory = true;
        return 0;
    }
    return bytes;
}

Error transport_error(CURLcode code, const char* detail, const std::string& url)
{
    const std::string cause = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Error(ErrorKind::Timeout, cause).context(fmt::format("{} の応答が時間内にありません", url));
    case CURLE_COULDNT_CONNECT: return Error(ErrorKind::Refused, cause).context(fmt::format("{} に接続できません", url));
    case CURLE_COULDNT_RESOLVE_HOST:
        return Error(ErrorKind::NotFound, cause).context(fmt::format("{} のホストが見つかりません", url));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Error(ErrorKind::Invalid, cause).context(fmt::format("{} は使える URL ではありません", url));
    default: return Error(ErrorKind::Io, cause).context(fmt::format("{} との通信に失敗しました", url));
    }
}

struct HeaderList {
    curl_slist* list = nullptr;
    void add(const char* line)
    {
        if (curl_slist* grown = curl_slist_append(list, line)) list = grown;
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

} // namespace

// The easy handle is driven through a multi handle of its own, so that a
// stop request can wake the wait for the peer at once.
struct HttpClient::Handle {
    std::mutex mutex;
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    ~Handle()
    {
        if (curl != nullptr) curl_easy_cleanup(curl);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

namespace {

constexpr int longest_poll_ms = 1000;

struct Outcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs the transfer set up on `curl` to its end, or until `cancel` is requested.
Outcome run_transfer(CURLM* multi, CURL* curl, const std::stop_token& cancel)
{
    if (cancel.stop_requested()) return {CURLE_OK, true};
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return {CURLE_FAILED_INIT, false};
    Outcome outcome;
    {
        // Runs on the thread that requests the stop, or here when it already was.
        const std::stop_callback wake(cancel, [multi] { curl_multi_wakeup(multi); });
        for (;;) {
            if (cancel.stop_requested()) {
                outcome.cancelled = true;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                outcome.code = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                const CURLMsg* message = curl_multi_info_read(multi, &left);
                outcome.code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, longest_poll_ms, nullptr) != CURLM_OK) {
                outcome.code = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi, curl);
    return outcome;
}

} // namespace

HttpSettings HttpSettings::from_seconds(std::uint64_t connect_s, std::uint64_t request_s)
{
    HttpSettings settings;
    settings.connect_timeout = from_seconds_saturating(connect_s);
    settings.request_timeout = from_seconds_saturating(request_s);
    return settings;
}

std::string form_encode(const QueryPairs& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        append_form_encoded(out, name);
        out += '=';
        append_form_encoded(out, value);
    }
    return out;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(const HttpSettings& settings)
{
    std::call_once(curl_global_once, [] { curl_global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (curl_global_result != CURLE_OK)
        return fail(ErrorKind::Internal, curl_easy_strerror(curl_global_result));
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    handle->multi = curl_multi_init();
    if (handle->curl == nullptr || handle->multi == nullptr)
        return fail(ErrorKind::Internal, "libcurl の接続ハンドルを作れません");
    return std::shared_ptr<HttpClient>(new HttpClient(settings, std::move(handle)));
}

HttpClient::HttpClient(HttpSettings settings, std::unique_ptr<Handle> handle)
    : settings_(settings), handle_(std::move(handle))
{
}

HttpClient::~HttpClient() = default;

Result<HttpReply> HttpClient::get(std::string_view url, const RequestOptions& options)
{
    return perform(false, url, {}, std::nullopt, options);
}

Result<HttpReply> HttpClient::post(std::string_view url, const QueryPairs& query,
                                   std::optional<std::string_view> json_body, const RequestOptions& options)
{
    return perform(true, url, query, json_body, options);
}

Result<HttpReply> HttpClient::perform(bool post, std::string_view url, const QueryPairs& query,
                                      std::optional<std::string_view> json_body, const RequestOptions& options)
{
    const std::string plain_url(url);
    auto total = settings_.request_timeout;
    if (options.total_limit) total = std::min(total, *options.total_limit);
    if (total.count() <= 0 || settings_.connect_timeout.count() <= 0)
        return fail(Error(ErrorKind::Timeout, "時間の上限が 0 秒です")
                        .context(fmt::format("{} の応答が時間内にありません", plain_url)));
    const std::string full_url = query.empty() ? plain_url : plain_url + "?" + form_encode(query);

    const std::lock_guard lock(handle_->mutex);
    CURL* curl = handle_->curl;
    curl_easy_reset(curl);
    const std::uint64_t cap = std::min(settings_.max_body_bytes, options.max_body_bytes.value_or(settings_.max_body_bytes));
    Transfer transfer{curl, options.read_body, cap, {}, false, false, false};
    char detail[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies
    // and a form content type to every POST.
    headers.add("Expect:");
    headers.add(json_body ? "Content-Type: application/json" : "Content-Type:");

    curl_easy_setopt(curl, CURLOPT_URL, full_url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    if (is_loopback_url(full_url)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (post) {
        // Never a null pointer: libcurl would then read the body from standard input.
        const std::string_view body = json_body.value_or(std::string_view(""));
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const Outcome outcome = run_transfer(handle_->multi, curl, settings_.cancel);
    const CURLcode code = outcome.code;
    // The handle keeps pointers to what lives only in this call.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (outcome.cancelled)
        return fail(Error(ErrorKind::Cancelled, "中断の指示を受けました").context(fmt::format("{} への要求を中断しました", plain_url)));
    if (transfer.over_cap)
        return fail(Error(ErrorKind::Invalid, fmt::format("上限の {} バイトを超えました", transfer.cap))
                        .context(fmt::format("{} の応答が大きすぎます", plain_url)));
    if (transfer.out_of_memory)
        return fail(Error(ErrorKind::Internal, "メモリが足りません").context(fmt::format("{} の応答を読めません", plain_url)));
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped_on_purpose))
        return fail(transport_error(code, detail, plain_url));
    HttpReply reply;
    reply.status = response_code(curl);
    if (reply.success() && options.read_body) reply.body = std::move(transfer.body);
    return reply;
}

} // namespace qrn
