#include "qrn-bubbles/server.hpp"

#include <thread>

#include <fmt/format.h>

#include "qrn-base/json_reader.hpp"
#include "qrn-bubbles/frame_route.hpp"
#include "qrn-bubbles/layout_api.hpp"
#include "qrn-bubbles/page_files.hpp"
#include "qrn-bubbles/responses.hpp"
#include "qrn-bubbles/save.hpp"
#include "qrn-bubbles/security.hpp"
#include "qrn-bubbles/state.hpp"

namespace qrn {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t max_body = 1'048'576;
constexpr milliseconds request_wait{200};
constexpr int accept_error_limit = 100;
constexpr milliseconds accept_error_pause{50};
constexpr milliseconds responder_wait{5000};
constexpr std::string_view media_asset_prefix = "/media/asset/";
constexpr std::string_view media_frame_prefix = "/media/frame/";

void api_error_response(BubblesServer& server, HttpRequest& request, const ApiError& error)
{
    switch (error.kind) {
    case ApiError::Kind::BadRequest: return error_response(request, 400, error.message);
    case ApiError::Kind::NotFound: return error_response(request, 404, "見つかりません");
    case ApiError::Kind::Invalid: return json_response(request, 422, nlohmann::json{{"errors", error.messages}});
    case ApiError::Kind::Internal:
        emit_event(server.events, {EVENT_ERROR, fmt::format("500 {}", error.message)});
        return error_response(request, 500, error.message);
    }
}

void render_answer(BubblesServer& server, HttpRequest& request, std::string_view body, const Placements& manual)
{
    auto value = json::parse(body);
    if (!value) return api_error_response(server, request, ApiError::bad_request("JSON を読めません"));
    const json::Value* id = nullptr;
    if (value->kind() == json::Kind::Object)
        for (const auto* member : json::members_by_key(*value))
            if (member->key == "id") id = &member->value;
    if (!id || id->kind() != json::Kind::String)
        return api_error_response(server, request, ApiError::bad_request("id がありません"));
    auto rendered = api_render(*server.model, id->as_string(), manual);
    if (!rendered) return api_error_response(server, request, rendered.error());
    bytes_response(request, 200, "image/png",
                   {{"X-QRN-Origin", fmt::format("{},{}", rendered->dx, rendered->dy)},
                    {"X-QRN-Clipped", rendered->clipped ? "1" : "0"}},
                   rendered->png);
}

const PageFile* page_file(std::string_view path)
{
    for (const auto& file : PAGE_FILES)
        if (file.path == path) return &file;
    return nullptr;
}

bool is_api_post_path(std::string_view path)
{
    return path == "/api/layout" || path == "/api/render" || path == "/api/save" || path == "/api/quit";
}

// The POST checks after the cookie: Origin, content type, declared length.
// True when they pass; else answered.
bool post_head_passes(BubblesServer& server, HttpRequest& request, std::string_view path)
{
    const auto& headers = request.headers();
    if (!check_origin(single_header_value(headers, "Origin"), server.port)) {
        forbidden_response(*server.refusals, request, path, "Origin が違います");
        return false;
    }
    if (!is_json_content_type(single_header_value(headers, "Content-Type"))) {
        error_response(request, 415, "Content-Type は application/json にしてください");
        return false;
    }
    const auto declared = request.content_length();
    if (!declared || *declared > max_body) {
        error_response(request, 413, "本文が大きすぎます");
        return false;
    }
    return true;
}

// The body that the connection has read; else answered.
std::optional<std::string> checked_post_body(HttpRequest& request)
{
    const auto& body = *request.body();
    if (!body) {
        error_response(request, 400, "本文を読めません");
        return std::nullopt;
    }
    if (body->size() > max_body) {
        error_response(request, 413, "本文が大きすぎます");
        return std::nullopt;
    }
    return *body;
}

// Every Cookie header's value, joined with "; "; none without one.
std::optional<std::string> joined_cookies(const std::vector<HttpHeader>& headers)
{
    std::optional<std::string> cookie;
    for (const auto& value : header_values(headers, "Cookie")) cookie = cookie ? *cookie + "; " + value : value;
    return cookie;
}

std::optional<std::string_view> start_token(std::string_view method, std::string_view target)
{
    const std::size_t mark = target.find('?');
    if (method != "GET" || target.substr(0, mark) != "/" || mark == std::string_view::npos) return std::nullopt;
    return query_param(target.substr(mark + 1), "token");
}

// A head that carries the session cookie or the start address's token: its
// connection is the user's and never gives way to another.
HttpTrust user_trust(std::uint16_t port, std::string token)
{
    return [port, token = std::move(token)](const RequestHead& head) {
        const auto start = start_token(head.method, head.target);
        if (start) return constant_time_equal(*start, token);
        return check_session_cookie(joined_cookies(head.headers), port, token);
    };
}

void shut_down(BubblesServer& server, const EventSink& sink)
{
    server.http->stop();
    server.frames->shutdown();
    // The answers given last, that of the quit among them, are written by
    // their connections' threads: they go out before the program ends.
    const auto until = std::chrono::steady_clock::now() + responder_wait;
    while ((*server.live != 0 || server.http->unsent_answers() != 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(10));
    server.http.reset();
    server.refusals->flush(true);
    while (auto event = server.events->try_receive()) sink(*event);
    sink({EVENT_INFO, "bubbles を終了しました"});
    server.events->close();
}

} // namespace

std::expected<std::unique_ptr<BubblesServer>, std::string> start_bubbles_server(
    std::unique_ptr<EditorModel> model, std::map<std::string, SharedMedia> media, SharedMedia audio,
    ServerOptions options)
{
    const std::uint16_t port = options.port.value_or(0);
    std::vector<HttpHeader> refusal{{"Content-Type", std::string(JSON_CONTENT_TYPE)}};
    for (const auto& [name, value] : SECURITY_HEADERS) refusal.push_back({std::string(name), std::string(value)});
    auto http = HttpServer::start(port, {std::move(refusal), error_body("要求を読めません")}, options.limits);
    if (!http) {
        const std::string reason = http.error().message();
        return std::unexpected(options.port ? fmt::format("ポート {} で待ち受けできません: {}", port, reason)
                                            : fmt::format("待ち受けできません: {}", reason));
    }
    auto server = std::make_unique<BubblesServer>();
    server->http = std::move(*http);
    server->port = server->http->port();
    server->events = std::make_shared<EventChannel>();
    server->refusals = std::make_shared<RefusalLog>(server->events, std::move(options.clock));
    server->token = new_session_token();
    server->http->trust(user_trust(server->port, server->token));
    server->model = std::move(model);
    server->media = std::move(media);
    server->audio = std::move(audio);
    server->limiter = std::make_shared<MediaLimiter>();
    auto worker = FrameWorker::start(options.ffmpeg, options.frame_time_limit, options.frame_output_limit);
    if (!worker) return std::unexpected(worker.error());
    server->frames = std::move(*worker);
    server->quit = std::make_shared<std::atomic<bool>>(false);
    server->live = std::make_shared<std::atomic<std::size_t>>(0);
    return server;
}

std::string editor_url(const BubblesServer& server)
{
    return fmt::format("http://127.0.0.1:{}/?token={}", server.port, server.token);
}

bool handle_api_post(BubblesServer& server, HttpRequest& request, std::string_view path, std::string_view body)
{
    if (path == "/api/quit") {
        json_response(request, 200, nlohmann::json{{"quitting", true}});
        *server.quit = true;
        return true;
    }
    if (path != "/api/layout" && path != "/api/render" && path != "/api/save") {
        error_response(request, 404, "見つかりません");
        return false;
    }
    auto manual = parse_manual_body(body, *server.model);
    if (!manual) {
        api_error_response(server, request, manual.error());
        return false;
    }
    if (path == "/api/layout") {
        auto items = api_layout(*server.model, *manual);
        if (!items) api_error_response(server, request, items.error());
        else json_response(request, 200, *items);
    } else if (path == "/api/render") {
        render_answer(server, request, body, *manual);
    } else {
        auto warnings = api_save(*server.model, *manual);
        if (!warnings) {
            api_error_response(server, request, warnings.error());
        } else {
            emit_event(server.events, {EVENT_INFO, "bubbles.json を保存しました"});
            json_response(request, 200, nlohmann::json{{"saved", true}, {"warnings", *warnings}});
        }
    }
    return false;
}

bool handle_request(BubblesServer& server, HttpRequestPtr request)
{
    const std::string_view target = request->target();
    const std::size_t mark = target.find('?');
    const std::string path(target.substr(0, mark));
    const auto& headers = request->headers();
    const std::string& method = request->method();

    if (!check_host(single_header_value(headers, "Host"), server.port)) {
        forbidden_response(*server.refusals, *request, path, "Host が違います");
        return false;
    }
    if (const auto token = start_token(method, target)) {
        if (!constant_time_equal(*token, server.token)) {
            forbidden_response(*server.refusals, *request, "/", "トークンが違います");
        } else {
            respond_secure(*request, 303, {{"Location", "/"}, {"Set-Cookie", session_cookie(server.port, server.token)}},
                           "");
        }
        return false;
    }
    if (!check_session_cookie(joined_cookies(headers), server.port, server.token)) {
        forbidden_response(*server.refusals, *request, path, "クッキーがありません");
        return false;
    }
    std::string body;
    if (method == "POST") {
        if (!post_head_passes(server, *request, path)) return false;
        // Read by the connection's own thread; the request comes back with it.
        if (!request->body()) return HttpRequest::read_body_later(std::move(request), max_body), false;
        auto checked = checked_post_body(*request);
        if (!checked) return false;
        body = std::move(*checked);
    }
    const std::string query(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));

    if (const PageFile* file = page_file(path)) {
        if (method != "GET") method_not_allowed(*request, "GET");
        else bytes_response(*request, 200, file->mime_type, {}, file->text);
        return false;
    }
    if (path == "/api/state") {
        if (method != "GET") return method_not_allowed(*request, "GET"), false;
        json_response(*request, 200, api_state(*server.model, server.model->saved_manual.copy()));
        return false;
    }
    if (is_api_post_path(path)) {
        if (method != "POST") return method_not_allowed(*request, "POST"), false;
        return handle_api_post(server, *request, path, body);
    }
    const MediaContext media{server.limiter, server.live, server.events};
    if (path == "/media/audio") {
        serve_media(std::move(request), server.audio, media);
        return false;
    }
    if (path.starts_with(media_asset_prefix)) {
        const auto it = server.media.find(path.substr(media_asset_prefix.size()));
        serve_media(std::move(request), it == server.media.end() ? SharedMedia() : it->second, media);
        return false;
    }
    if (path.starts_with(media_frame_prefix)) {
        serve_frame(server, std::move(request), std::string_view(path).substr(media_frame_prefix.size()), query);
        return false;
    }
    error_response(*request, 404, "見つかりません");
    return false;
}

std::expected<void, std::string> run_bubbles_server(std::unique_ptr<BubblesServer> server, const EventSink& sink,
                                                    std::stop_token stop)
{
    std::expected<void, std::string> outcome;
    int accept_errors = 0;
    for (;;) {
        server->refusals->flush(false);
        while (auto event = server->events->try_receive()) sink(*event);
        if (*server->quit || stop.stop_requested()) break;
        HttpNext next = server->http->next(request_wait);
        if (std::holds_alternative<HttpWaitEmpty>(next)) continue;
        if (const auto* error = std::get_if<std::error_code>(&next)) {
            if (*server->quit || stop.stop_requested()) break;
            if (++accept_errors >= accept_error_limit) {
                outcome = std::unexpected(fmt::format("受け付けを続けられません: {}", error->message()));
                break;
            }
            sink({EVENT_WARN, fmt::format("受け付けに失敗しました: {}", error->message())});
            std::this_thread::sleep_for(accept_error_pause);
            continue;
        }
        accept_errors = 0;
        if (handle_request(*server, std::move(std::get<HttpRequestPtr>(next)))) break;
    }
    shut_down(*server, sink);
    return outcome;
}

} // namespace qrn
