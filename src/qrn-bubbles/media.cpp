#include "qrn-bubbles/media.hpp"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"
#include "qrn-bubbles/responses.hpp"

namespace qrn {
namespace {

constexpr std::size_t piece_size = 8 * 1024;

std::optional<std::string_view> mime_of(std::string_view extension)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table = {{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webm", "video/webm"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"wav", "audio/wav"},
    }};
    std::string lower(extension);
    for (char& c : lower) c = ascii_lower(c);
    for (const auto& [ext, mime] : table)
        if (ext == lower) return mime;
    return std::nullopt;
}

std::optional<std::uint64_t> range_number(std::string_view text)
{
    if (!is_ascii_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The extension of the file name: after its last dot, none when the name has
// no dot or only a leading one.
std::optional<std::string> extension_of(const std::filesystem::path& path)
{
    const std::string name = path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

} // namespace

Result<SharedMedia> open_media_file(const std::filesystem::path& path)
{
    const auto extension = extension_of(path);
    const auto mime = extension ? mime_of(*extension) : std::nullopt;
    if (!mime) return fail(ErrorKind::Invalid, "対応していない拡張子のメディア");
    auto file = platform::File::open_read_regular_readers_only(path);
    if (!file) return fail(Error::from_io(file.error()));
    auto size = file->size();
    if (!size) return fail(Error::from_io(size.error()));
    return std::make_shared<const MediaFile>(MediaFile{std::string(*mime), std::move(*file), *size});
}

RangeOutcome parse_range(const std::optional<std::string>& value, std::uint64_t size)
{
    if (!value) return WholeFile{};
    std::string_view text = trim(*value);
    constexpr std::string_view unit = "bytes=";
    if (size == 0 || !text.starts_with(unit)) return Unsatisfiable{};
    text.remove_prefix(unit.size());
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return Unsatisfiable{};
    const std::string_view first_part = text.substr(0, dash);
    const std::string_view last_part = text.substr(dash + 1);
    if (!first_part.empty()) {
        const auto first = range_number(first_part);
        if (!first) return Unsatisfiable{};
        std::uint64_t last = size - 1;
        if (!last_part.empty()) {
            const auto given = range_number(last_part);
            if (!given) return Unsatisfiable{};
            last = std::min(last, *given);
        }
        if (*first >= size || last < *first) return Unsatisfiable{};
        return ByteRange{*first, last};
    }
    const auto suffix = range_number(last_part);
    if (!suffix || *suffix == 0) return Unsatisfiable{};
    return ByteRange{*suffix >= size ? 0 : size - *suffix, size - 1};
}

MediaResponsePlan plan_media_response(const MediaFile& media, bool head, const std::optional<std::string>& range)
{
    MediaResponsePlan plan;
    plan.headers = {{"Content-Type", media.mime_type}, {"Accept-Ranges", "bytes"}};
    const RangeOutcome outcome = parse_range(range, media.size);
    if (std::holds_alternative<WholeFile>(outcome)) {
        plan.status = 200;
        plan.headers.push_back({"Content-Length", std::to_string(media.size)});
        if (media.size != 0) plan.body = ByteRange{0, media.size - 1};
    } else if (const auto* part = std::get_if<ByteRange>(&outcome)) {
        plan.status = 206;
        plan.headers.push_back({"Content-Range", fmt::format("bytes {}-{}/{}", part->first, part->last, media.size)});
        plan.headers.push_back({"Content-Length", std::to_string(part->last - part->first + 1)});
        plan.body = *part;
    } else {
        plan.status = 416;
        plan.headers.push_back({"Content-Range", fmt::format("bytes */{}", media.size)});
        plan.headers.push_back({"Content-Length", "0"});
    }
    if (head) plan.body.reset();
    return plan;
}

void send_media_response(HttpRequest& request, const MediaFile& media, bool head,
                         const std::optional<std::string>& range)
{
    MediaResponsePlan plan = plan_media_response(media, head, range);
    for (const auto& [name, value] : SECURITY_HEADERS) plan.headers.push_back({std::string(name), std::string(value)});
    if (!request.respond_head(plan.status, plan.headers) || !plan.body) return;
    std::uint64_t position = plan.body->first;
    const std::uint64_t end = plan.body->last + 1;
    std::array<char, piece_size> piece{};
    while (position < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - position));
        std::size_t have = 0;
        bool ended = false;
        while (have < want && !ended) {
            auto n = media.file.read_at(piece.data() + have, want - have, position + have);
            ended = !n || *n == 0;
            if (!ended) have += *n;
        }
        if (!request.write_body(std::string_view(piece.data(), have))) return;
        if (ended) {
            // The file shrank or failed: the answer cannot reach its length.
            request.cut_short();
            return;
        }
        position += have;
    }
}

void serve_media(HttpRequestPtr request, const SharedMedia& media, const MediaContext& context)
{
    const std::string method = request->method();
    if (method != "GET" && method != "HEAD") return method_not_allowed(*request, "GET, HEAD");
    if (!media) return error_response(*request, 404, "見つかりません");
    auto& in_flight = context.limiter->in_flight;
    std::size_t now = in_flight.load();
    do {
        if (now >= context.limiter->limit)
            return error_response(*request, 503, "メディアの要求が多すぎます。少し待ってください");
    } while (!in_flight.compare_exchange_weak(now, now + 1));
    // Given back when the last holder lets go: the answer's end, or a failed start.
    std::shared_ptr<MediaLimiter> permit(context.limiter.get(),
                                         [limiter = context.limiter](MediaLimiter*) { --limiter->in_flight; });
    const auto range = single_header_value(request->headers(), "Range");
    const bool head = method == "HEAD";
    auto started = start_responder("bubbles-media", context.live, std::move(request),
                                   [media, permit, head, range](HttpRequestPtr taken) {
                                       send_media_response(*taken, *media, head, range);
                                   });
    if (!started) {
        emit_event(context.events,
                   {EVENT_ERROR, fmt::format("応答のスレッドを始められません: {}", started.error().second)});
        if (started.error().first) error_response(*started.error().first, 500, "応答のスレッドを始められません");
    }
}

} // namespace qrn
