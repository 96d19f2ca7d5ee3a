/*
 * Serves one frame of a video cut as PNG. It checks the method, the cut and the query's frame
 * number n, maps n into the material's frames and submits the extraction to the frame workers. A
 * responder thread awaits the reply. Busy workers get 503, and other failures are both logged as
 * events and answered 500.
 */
#include "qrn-bubbles/frame_route.hpp"

#include <charconv>

#include <fmt/format.h>

#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-bubbles/responses.hpp"
#include "qrn-bubbles/state.hpp"

namespace qrn {
namespace {

std::optional<std::int64_t> frame_number(std::optional<std::string_view> text)
{
    // Digits only, so a sign, a space or an empty n is refused; a number past int64 fails in
    // from_chars.
    if (!text || !is_ascii_digits(*text)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

void frame_error(const EventSender& events, HttpRequest& request, std::string_view cut, const std::string& what)
{
    emit_event(events, {EVENT_ERROR, fmt::format("/media/frame/{}: {}", cut, what)});
    error_response(request, 500, "コマを取り出せません");
}

} // namespace

void serve_frame(BubblesServer& server, HttpRequestPtr request, std::string_view cut, std::string_view query)
{
    if (request->method() != "GET") return method_not_allowed(*request, "GET");
    const EditorModel& model = *server.model;
    const auto asset = model.assets.find(std::string(cut));
    const auto range = cut_frame_range(model, cut);
    if (asset == model.assets.end() || asset->second.kind != MaterialKind::video ||
        !server.media.contains(std::string(cut)) || !range)
        return error_response(*request, 404, "見つかりません");
    const auto n = frame_number(query_param(query, "n"));
    if (!n) return error_response(*request, 400, "n は整数のコマ番号にしてください");
    // The cut's range is half-open: n must be at least its first frame and below its second.
    if (*n < range->first || *n >= range->second)
        return error_response(*request, 400, "n がカットのコマの範囲の外です");
    const CutAsset& material = asset->second;
    // The length is clamped to int64's maximum, and an unknown length counts as unbounded, before
    // asset_frame maps n with the loop setting.
    const std::int64_t length = material.length ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                      *material.length, std::numeric_limits<std::int64_t>::max()))
                                                : std::numeric_limits<std::int64_t>::max();
    const std::int64_t frame = asset_frame(*n, range->first, length, material.looped);
    auto arguments = ffmpeg_frame_args(path_to_utf8(material.material), material.demuxer, frame,
                                       model.render.fps, material.color_matrix, material.color_range);
    auto reply = server.frames->submit(std::move(arguments));
    if (!reply) {
        // Busy is answered 503 so that the client can retry, and nothing is logged.
        if (reply.error().kind == FrameError::Kind::Busy)
            return error_response(*request, 503, "コマを取り出している最中です。少し待ってください");
        return frame_error(server.events, *request, cut, debug_form(reply.error()));
    }
    auto started = start_responder(
        "bubbles-frame", server.live, std::move(request),
        [reply = *reply, events = server.events, cut = std::string(cut)](HttpRequestPtr taken) {
            auto result = reply->wait();
            if (!result) return frame_error(events, *taken, cut, "ワーカーが応答せず止まりました");
            // An empty outer result means the worker gave no answer; the inner one holds the
            // worker's error or the PNG bytes.
            if (!*result) return frame_error(events, *taken, cut, debug_form(result->error()));
            bytes_response(*taken, 200, "image/png", {}, **result);
        });
    if (!started) {
        emit_event(server.events,
                   {EVENT_ERROR, fmt::format("応答のスレッドを始められません: {}", started.error().second)});
        // The request comes back only when the thread never took it, and it then still gets a 500.
        if (started.error().first) error_response(*started.error().first, 500, "応答のスレッドを始められません");
    }
}

} // namespace qrn
