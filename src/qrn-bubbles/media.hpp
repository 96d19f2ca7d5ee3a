#pragma once
// The mix and the cut materials served to the page from files opened once
// at the start: typed by extension, answered with byte ranges and HEAD,
// streamed from the open file by a thread per answer, at most eight at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/file.hpp"
#include "qrn-base/error.hpp"
#include "qrn-bubbles/events.hpp"
#include "qrn-bubbles/http_server.hpp"
#include "qrn-bubbles/responders.hpp"

namespace qrn {

struct MediaFile {
    std::string mime_type;
    platform::File file; // read with positional reads only
    std::uint64_t size = 0;
};

using SharedMedia = std::shared_ptr<const MediaFile>;

// "対応していない拡張子のメディア" (Invalid) for an extension outside the
// table, without touching the file; else the system's error.
Result<SharedMedia> open_media_file(const std::filesystem::path& path);

struct WholeFile {
    friend bool operator==(const WholeFile&, const WholeFile&) = default;
};
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct Unsatisfiable {
    friend bool operator==(const Unsatisfiable&, const Unsatisfiable&) = default;
};
using RangeOutcome = std::variant<WholeFile, ByteRange, Unsatisfiable>;

RangeOutcome parse_range(const std::optional<std::string>& value, std::uint64_t size);

struct MediaResponsePlan {
    unsigned status = 200;
    std::vector<HttpHeader> headers;
    std::optional<ByteRange> body;
};

MediaResponsePlan plan_media_response(const MediaFile& media, bool head, const std::optional<std::string>& range);
// Writes the whole answer; a failed write or read cuts it short silently,
// and the connection closes after it.
void send_media_response(HttpRequest& request, const MediaFile& media, bool head,
                         const std::optional<std::string>& range);

inline constexpr std::size_t MEDIA_LIMIT = 8;

// The answers streaming now, over every media file.
struct MediaLimiter {
    std::size_t limit = MEDIA_LIMIT;
    std::atomic<std::size_t> in_flight{0};
};

struct MediaContext {
    std::shared_ptr<MediaLimiter> limiter;
    LiveResponders live;
    EventSender events;
};

// Answers a media route: 405, 404, 503, or a "bubbles-media" thread.
void serve_media(HttpRequestPtr request, const SharedMedia& media, const MediaContext& context);

} // namespace qrn
