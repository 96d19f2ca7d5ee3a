#pragma once
// The editor server: started on the loopback address with a fresh session
// token and the frame worker, then run by the request loop on the caller's
// thread until the page asks to quit.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "qrn-bubbles/events.hpp"
#include "qrn-bubbles/frame_worker.hpp"
#include "qrn-bubbles/http_server.hpp"
#include "qrn-bubbles/media.hpp"
#include "qrn-bubbles/model.hpp"
#include "qrn-bubbles/refusal_log.hpp"
#include "qrn-bubbles/responders.hpp"

namespace qrn {

struct ServerOptions {
    std::string ffmpeg;
    std::optional<std::uint16_t> port;
    // The request limits of the HTTP server.
    HttpLimits limits;
    // The worker's limits per extraction.
    std::chrono::milliseconds frame_time_limit = FRAME_TIME_LIMIT;
    std::size_t frame_output_limit = FRAME_OUTPUT_LIMIT;
    // The clock of the refusal log's minutes.
    RefusalLog::Clock clock = [] { return std::chrono::steady_clock::now(); };
};

struct BubblesServer {
    std::shared_ptr<HttpServer> http;
    std::uint16_t port = 0;
    std::string token;
    EventSender events;
    std::shared_ptr<RefusalLog> refusals;
    std::unique_ptr<EditorModel> model;
    std::map<std::string, SharedMedia> media;
    SharedMedia audio;
    std::shared_ptr<MediaLimiter> limiter;
    std::unique_ptr<FrameWorker> frames;
    std::shared_ptr<std::atomic<bool>> quit;
    LiveResponders live;
};

// "ポート {} で待ち受けできません: {}" or "待ち受けできません: {}" when it cannot listen.
std::expected<std::unique_ptr<BubblesServer>, std::string> start_bubbles_server(
    std::unique_ptr<EditorModel> model, std::map<std::string, SharedMedia> media, SharedMedia audio,
    ServerOptions options);

std::string editor_url(const BubblesServer& server);

using EventSink = std::function<void(const ServerEvent&)>;

// Serves until the page quits or `stop` is requested; the failure text after
// 100 accept errors in a row. The server is shut down either way.
std::expected<void, std::string> run_bubbles_server(std::unique_ptr<BubblesServer> server, const EventSink& sink,
                                                    std::stop_token stop = {});

// One API POST with its body; true when the editor is to stop.
bool handle_api_post(BubblesServer& server, HttpRequest& request, std::string_view path, std::string_view body);

// One request through the guard and the routes; true when the editor is to stop.
bool handle_request(BubblesServer& server, HttpRequestPtr request);

} // namespace qrn
