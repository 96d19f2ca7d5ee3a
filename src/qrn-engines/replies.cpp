#include "qrn-engines/replies.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace qrn {
namespace {

using nlohmann::json;

// The deepest nesting of arrays and objects, counted outside strings;
// stops counting past the limit. Checked before anything else reads the
// reply, so that a hostile reply is refused with the same words everywhere.
bool nesting_within(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// What every reader of a reply shares: the parse error it met, and no
// binary values (JSON text has none).
struct ReplyReader {
    std::string error;

    bool binary(json::binary_t&) { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& cause)
    {
        error = cause.what();
        return false;
    }
};

// Runs the reader over the body, which must be one JSON value with white
// space around it at most. The values are handed to the reader as they
// come; no tree of the whole reply is ever built, since a tree takes tens
// of times the reply's own size.
template <class Reader>
Result<void> read_reply(std::string_view body, Reader& reader)
{
    if (!nesting_within(body, max_reply_depth))
        return fail(ErrorKind::Format, fmt::format("JSON の入れ子が {} 段を超えています", max_reply_depth));
    if (!json::sax_parse(body.begin(), body.end(), &reader))
        return fail(ErrorKind::Format, fmt::format("JSON として読めません: {}", reader.error));
    return {};
}

// The reply written again in the compact form, every object's keys in byte
// order and a repeated key's last value kept, as a parsed value would be
// written. Members of the outermost object may be given new values. Each
// open array or object holds only its own text so far.
class CompactWriter : public ReplyReader {
public:
    // The new value of a member of the outermost object, already written.
    using Replace = std::function<std::optional<std::string>(const std::string& key)>;

    explicit CompactWriter(Replace replace = {}) : replace_(std::move(replace)) {}

    std::string take() { return std::move(result_); }

    bool null() { return value("null"); }
    bool boolean(bool v) { return value(v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return value(dump_compact(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(dump_compact(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return value(dump_compact(v)); }
    bool string(std::string& v) { return value(dump_compact(v)); }
    bool key(std::string& k)
    {
        frames_.back().key = std::move(k);
        return true;
    }
    bool start_object(std::size_t)
    {
        frames_.emplace_back().object = true;
        return true;
    }
    bool start_array(std::size_t)
    {
        frames_.emplace_back().text = "[";
        return true;
    }
    bool end_array()
    {
        std::string text = std::move(frames_.back().text);
        frames_.pop_back();
        text += ']';
        return value(text);
    }
    bool end_object()
    {
        std::string text = written_object(frames_.back(), frames_.size() == 1);
        frames_.pop_back();
        return value(text);
    }

private:
    struct Member {
        std::size_t key_at, key_size, value_at, value_size;
    };
    struct Frame {
        bool object = false;
        std::string text;             // the array so far, or the members' values one after another
        std::string keys;             // the members' keys one after another
        std::vector<Member> members;
        std::string key;              // the key whose value comes next
    };

    bool value(std::string_view text)
    {
        if (frames_.empty()) {
            result_ = text;
            return true;
        }
        Frame& frame = frames_.back();
        if (frame.object) {
            frame.members.push_back({frame.keys.size(), frame.key.size(), frame.text.size(), text.size()});
            frame.keys += frame.key;
        } else if (frame.text.size() > 1) {
            frame.text += ',';
        }
        frame.text += text;
        return true;
    }

    std::string written_object(const Frame& frame, bool outermost) const
    {
        const auto key_of = [&](const Member& m) { return std::string_view(frame.keys).substr(m.key_at, m.key_size); };
        std::vector<std::size_t> order(frame.members.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::ranges::stable_sort(order, {}, [&](std::size_t i) { return key_of(frame.members[i]); });
        std::string text = "{";
        for (std::size_t at = 0; at < order.size(); ++at) {
            const Member& member = frame.members[order[at]];
            // Of equal keys, sorted in their order of arrival, the last counts.
            if (at + 1 < order.size() && key_of(frame.members[order[at + 1]]) == key_of(member)) continue;
            const std::string key(key_of(member));
            if (text.size() > 1) text += ',';
            text += dump_compact(key);
            text += ':';
            std::optional<std::string> replaced = outermost && replace_ ? replace_(key) : std::nullopt;
            if (replaced) text += *replaced;
            else text += std::string_view(frame.text).substr(member.value_at, member.value_size);
        }
        text += '}';
        return text;
    }

    Replace replace_;
    std::vector<Frame> frames_;
    std::string result_;
};

// One element of a /speakers array, as much of it as the engines use: its
// "name" when that is a string and its "styles" by the style-list rule.
// A repeated key counts by its last value, as in a parsed value.
struct SpeakerElement {
    bool object = false;
    std::optional<std::string> name;
    StyleMap styles;
};

// Reads a /speakers reply element by element, keeping only names, style
// names and style ids; everything else is passed over as it is read.
class SpeakersReader : public ReplyReader {
public:
    explicit SpeakersReader(std::function<void(SpeakerElement&&)> on_element) : on_element_(std::move(on_element)) {}

    bool root_was_array() const { return root_array_; }

    bool null() { return scalar(Scalar{}); }
    bool boolean(bool) { return scalar(Scalar{}); }
    bool number_integer(json::number_integer_t v) { return scalar(Scalar{v >= 0, static_cast<std::uint64_t>(v)}); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(Scalar{true, v}); }
    bool number_float(json::number_float_t, const std::string&) { return scalar(Scalar{}); }
    bool string(std::string& v) { return scalar(Scalar{false, 0, &v}); }
    bool key(std::string& k)
    {
        if (in_element()) element_key_ = std::move(k);
        else if (in_style()) style_key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t)
    {
        if (depth_ == 1) {
            element_ = SpeakerElement{};
            element_.object = true;
        }
        else if (in_element()) member_is_not(element_key_);
        else if (depth_ == 3 && in_styles_) {
            style_ = Style{};
            style_.object = true;
        }
        else if (in_style()) style_member_is_not(style_key_);
        ++depth_;
        return true;
    }
    bool end_object()
    {
        --depth_;
        if (depth_ == 1) on_element_(std::move(element_));
        else if (depth_ == 3 && in_styles_ && style_.name && style_.id) element_.styles.set(*style_.name, *style_.id);
        return true;
    }
    bool start_array(std::size_t)
    {
        if (depth_ == 0) root_array_ = true;
        else if (depth_ == 1) not_an_object_element();
        else if (in_element()) {
            member_is_not(element_key_);
            in_styles_ = element_key_ == "styles";
        } else if (depth_ == 3 && in_styles_) style_ = Style{};
        else if (in_style()) style_member_is_not(style_key_);
        ++depth_;
        return true;
    }
    bool end_array()
    {
        --depth_;
        if (depth_ == 2) in_styles_ = false;
        return true;
    }

private:
    struct Scalar {
        bool style_id = false; // an integer of 0 or more
        std::uint64_t id = 0;
        std::string* text = nullptr;
    };
    struct Style {
        bool object = false;
        std::optional<std::string> name;
        std::optional<std::uint32_t> id;
    };

    bool scalar(Scalar value)
    {
        if (depth_ == 1) not_an_object_element();
        else if (in_element()) {
            member_is_not(element_key_);
            if (element_key_ == "name" && value.text != nullptr) element_.name = std::move(*value.text);
        } else if (in_style()) {
            style_member_is_not(style_key_);
            if (style_key_ == "name" && value.text != nullptr) style_.name = std::move(*value.text);
            // The low 32 bits of the id.
            if (style_key_ == "id" && value.style_id) style_.id = static_cast<std::uint32_t>(value.id);
        }
        return true;
    }
    // Directly inside an element that is an object, or a style that is one.
    bool in_element() const { return depth_ == 2 && element_.object; }
    bool in_style() const { return depth_ == 4 && in_styles_ && style_.object; }
    void not_an_object_element()
    {
        element_ = SpeakerElement{};
        on_element_(SpeakerElement{});
    }
    // A new value of the element's member: what an earlier one gave goes.
    void member_is_not(const std::string& key)
    {
        if (key == "name") element_.name.reset();
        else if (key == "styles") element_.styles = StyleMap{};
    }
    void style_member_is_not(const std::string& key)
    {
        if (key == "name") style_.name.reset();
        else if (key == "id") style_.id.reset();
    }

    std::function<void(SpeakerElement&&)> on_element_;
    std::size_t depth_ = 0;
    bool root_array_ = false;
    bool in_styles_ = false;
    SpeakerElement element_;
    std::string element_key_;
    Style style_;
    std::string style_key_;
};

Result<void> read_speakers(std::string_view body, std::function<void(SpeakerElement&&)> on_element)
{
    SpeakersReader reader(std::move(on_element));
    if (auto read = read_reply(body, reader); !read) return read;
    if (!reader.root_was_array()) return fail(ErrorKind::Format, "JSON の配列ではありません");
    return {};
}

Result<std::string> rewritten(std::string_view body, CompactWriter::Replace replace = {})
{
    CompactWriter writer(std::move(replace));
    if (auto read = read_reply(body, writer); !read) return fail(std::move(read.error()));
    return writer.take();
}

json json_of(const ParamValue& value)
{
    if (const double* number = std::get_if<double>(&value)) return *number;
    return std::get<std::string>(value);
}

} // namespace

void StyleMap::set(const std::string& name, std::uint32_t id)
{
    if (ids.empty()) first = name;
    ids.insert_or_assign(name, id);
}

Result<SpeakerCache> parse_speakers_reply(std::string_view body)
{
    SpeakerCache cache;
    auto read = read_speakers(body, [&](SpeakerElement&& element) {
        cache.insert_or_assign(element.name.value_or(std::string()), std::move(element.styles));
    });
    if (!read) return fail(std::move(read.error()));
    return cache;
}

Result<std::set<std::string>> parse_xtts_speakers_reply(std::string_view body)
{
    std::set<std::string> names;
    auto read = read_speakers(body, [&](SpeakerElement&& element) {
        if (element.name) names.insert(std::move(*element.name));
    });
    if (!read) return fail(std::move(read.error()));
    return names;
}

Result<std::string> query_with_params(std::string_view body, const SynthParams& params)
{
    return rewritten(body, [&](const std::string& key) -> std::optional<std::string> {
        const auto found = params.find(key);
        if (found == params.end()) return std::nullopt;
        const double* number = std::get_if<double>(&found->second);
        if (number == nullptr) return std::nullopt;
        return dump_compact(*number);
    });
}

Result<std::string> settings_with_params(std::string_view settings, const SynthParams& params)
{
    return rewritten(settings, [&](const std::string& key) -> std::optional<std::string> {
        const auto found = params.find(key);
        if (found == params.end()) return std::nullopt;
        return dump_compact(json_of(found->second));
    });
}

Result<std::string> compact_json(std::string_view body) { return rewritten(body); }

std::string tts_request_body(std::string_view language, std::string_view speaker_name, std::string_view text)
{
    nlohmann::ordered_json body;
    body["language"] = std::string(language);
    body["speaker_name"] = std::string(speaker_name);
    body["text"] = std::string(text);
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace qrn
