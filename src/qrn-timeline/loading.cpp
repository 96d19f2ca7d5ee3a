// Timeline::from_json and Timeline::ensure_valid: the document's text to a
// checked Timeline, and the check of an assembled one.

#include "qrn-base/json_reader.hpp"
#include "qrn-timeline/timeline.hpp"
#include "qrn-timeline/validate.hpp"

#include <fmt/format.h>

namespace qrn {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The version test: only an unsigned integer counts as a version number.
std::optional<std::uint64_t> schema_version_of(const json::Value& root)
{
    if (root.kind() != json::Kind::Object) return std::nullopt;
    const json::Member* found = nullptr;
    for (const auto& member : root.members())
        if (member.key == "schema_version") found = &member; // the last one counts
    if (!found || found->value.kind() != json::Kind::UInt) return std::nullopt;
    return found->value.as_uint();
}

} // namespace

TimelineLoadError TimelineLoadError::read(std::string message)
{
    TimelineLoadError e;
    e.kind = Case::Read;
    e.message = std::move(message);
    return e;
}

TimelineLoadError TimelineLoadError::wrong_version(std::optional<std::uint64_t> found)
{
    TimelineLoadError e;
    e.kind = Case::WrongVersion;
    e.found = found;
    return e;
}

TimelineLoadError TimelineLoadError::invalid(std::vector<std::string> messages)
{
    TimelineLoadError e;
    e.kind = Case::Invalid;
    e.messages = std::move(messages);
    return e;
}

std::string TimelineLoadError::to_string() const
{
    switch (kind) {
    case Case::Read: return "timeline.json を読めません: " + message;
    case Case::WrongVersion:
        return fmt::format("timeline.json の版が {} です(3 が必要です)。build をやり直してください",
                           found ? std::to_string(*found) : std::string("不明"));
    case Case::Invalid: break;
    }
    return "timeline.json の内容が正しくありません: " + join(messages, " / ");
}

std::expected<Timeline, TimelineLoadError> Timeline::from_json(std::string_view text)
{
    const auto root = json::parse(text);
    if (!root) return std::unexpected(TimelineLoadError::read(root.error().message()));
    const auto version = schema_version_of(*root);
    if (version != timeline_schema_version) return std::unexpected(TimelineLoadError::wrong_version(version));
    auto timeline = Timeline::deserialize(*root);
    if (!timeline) return std::unexpected(TimelineLoadError::read(std::move(timeline.error())));
    auto messages = validate_timeline(*timeline);
    if (!messages.empty()) return std::unexpected(TimelineLoadError::invalid(std::move(messages)));
    return std::move(*timeline);
}

std::expected<void, std::vector<std::string>> Timeline::ensure_valid() const
{
    auto messages = validate_timeline(*this);
    if (!messages.empty()) return std::unexpected(std::move(messages));
    return {};
}

} // namespace qrn
