// Timeline::from_json and Timeline::ensure_valid: the document's text to a
// checked Timeline, and the check of an assembled one.

#include "qrn-base/json_reader.hpp"
#include "qrn-timeline/timeline.hpp"
#include "qrn-timeline/validate.hpp"

#include <fmt/format.h>

namespace qrn {

namespace {

// Puts the separator only between parts: {"a","b"} with " / " gives "a / b", and an empty list
// gives "".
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
    // A root that is not an object has no version, and the error message shows the version as
    // unknown.
    if (root.kind() != json::Kind::Object) return std::nullopt;
    const json::Member* found = nullptr;
    for (const auto& member : root.members())
        if (member.key == "schema_version") found = &member; // the last one counts
    // A signed, fractional or string value counts as no version, just like a missing member.
    if (!found || found->value.kind() != json::Kind::UInt) return std::nullopt;
    return found->value.as_uint();
}

Error wrong_version(std::optional<std::uint64_t> found)
{
    // The error is always of the Format kind. It shows either the number that was found or the
    // text for an unknown version.
    return Error(ErrorKind::Format,
                 fmt::format("timeline.json の版が {} です(3 が必要です)。build をやり直してください",
                             found ? std::to_string(*found) : std::string("不明")));
}

} // namespace

Result<Timeline> Timeline::from_json(std::string_view text)
{
    constexpr const char* unreadable = "timeline.json を読めません";
    auto root = json::parse(text);
    if (!root) return fail(std::move(root.error()).context(unreadable));
    // The version is checked before deserialize, so a file from another schema gets the message to
    // rebuild rather than a field error.
    const auto version = schema_version_of(*root);
    if (version != timeline_schema_version) return fail(wrong_version(version));
    auto timeline = Timeline::deserialize(*root);
    if (!timeline) return fail(Error(ErrorKind::Format, std::move(timeline.error())).context(unreadable));
    // All validation messages are joined with " / " into one Invalid error, so one report lists
    // every problem.
    const auto messages = validate_timeline(*timeline);
    if (!messages.empty())
        return fail(Error(ErrorKind::Invalid, join(messages, " / ")).context("timeline.json の内容が正しくありません"));
    return std::move(*timeline);
}

std::expected<void, std::vector<std::string>> Timeline::ensure_valid() const
{
    // Unlike from_json, this keeps the messages as a separate list and does not join them.
    auto messages = validate_timeline(*this);
    if (!messages.empty()) return std::unexpected(std::move(messages));
    return {};
}

} // namespace qrn
