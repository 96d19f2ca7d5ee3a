#include "qrn-engines/replies.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace qrn {
namespace {

using nlohmann::json;

// The deepest nesting of arrays and objects, counted outside strings;
// stops counting past the limit. The parser and the writer recurse per
// level, so a hostile reply must never reach them unchecked.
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

Result<json> parse_reply(std::string_view body)
{
    if (!nesting_within(body, max_reply_depth))
        return fail(ErrorKind::Format, fmt::format("JSON の入れ子が {} 段を超えています", max_reply_depth));
    try {
        return json::parse(body.begin(), body.end());
    } catch (const json::exception& error) {
        return fail(ErrorKind::Format, fmt::format("JSON として読めません: {}", error.what()));
    }
}

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json json_of(const ParamValue& value)
{
    if (const double* number = std::get_if<double>(&value)) return *number;
    return std::get<std::string>(value);
}

Result<json> parse_array_reply(std::string_view body)
{
    auto value = parse_reply(body);
    if (value && !value->is_array()) return fail(ErrorKind::Format, "JSON の配列ではありません");
    return value;
}

// The style-list rule, over the elements of one "styles" array.
void parse_style_list(StyleMap& styles, const json& list)
{
    for (const json& style : list) {
        if (!style.is_object()) continue;
        const auto name = style.find("name");
        const auto id = style.find("id");
        if (name == style.end() || !name->is_string() || id == style.end()) continue;
        // Only integers of 0 or more: a negative number, a fraction or an exponent does not count.
        if (id->is_number_unsigned()) styles.set(name->get<std::string>(), static_cast<std::uint32_t>(id->get<std::uint64_t>()));
        else if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
            styles.set(name->get<std::string>(), static_cast<std::uint32_t>(id->get<std::int64_t>()));
    }
}

} // namespace

void StyleMap::set(const std::string& name, std::uint32_t id)
{
    if (ids.empty()) first = name;
    ids.insert_or_assign(name, id);
}

Result<SpeakerCache> parse_speakers_reply(std::string_view body)
{
    auto list = parse_array_reply(body);
    if (!list) return fail(std::move(list.error()));
    SpeakerCache cache;
    for (const json& element : *list) {
        std::string name;
        StyleMap styles;
        if (element.is_object()) {
            if (const auto found = element.find("name"); found != element.end() && found->is_string())
                name = found->get<std::string>();
            if (const auto found = element.find("styles"); found != element.end() && found->is_array())
                parse_style_list(styles, *found);
        }
        cache.insert_or_assign(std::move(name), std::move(styles));
    }
    return cache;
}

Result<std::set<std::string>> parse_xtts_speakers_reply(std::string_view body)
{
    auto list = parse_array_reply(body);
    if (!list) return fail(std::move(list.error()));
    std::set<std::string> names;
    for (const json& element : *list) {
        if (!element.is_object()) continue;
        if (const auto found = element.find("name"); found != element.end() && found->is_string())
            names.insert(found->get<std::string>());
    }
    return names;
}

Result<std::string> query_with_params(std::string_view body, const SynthParams& params)
{
    auto query = parse_reply(body);
    if (!query) return fail(std::move(query.error()));
    if (query->is_object()) {
        for (const auto& [key, value] : params) {
            const double* number = std::get_if<double>(&value);
            if (number == nullptr) continue;
            if (const auto found = query->find(key); found != query->end()) *found = *number;
        }
    }
    return dump_compact(*query);
}

Result<std::string> settings_with_params(std::string_view settings, const SynthParams& params)
{
    auto value = parse_reply(settings);
    if (!value) return fail(std::move(value.error()));
    if (value->is_object()) {
        for (const auto& [key, param] : params)
            if (const auto found = value->find(key); found != value->end()) *found = json_of(param);
    }
    return dump_compact(*value);
}

Result<std::string> compact_json(std::string_view body)
{
    auto value = parse_reply(body);
    if (!value) return fail(std::move(value.error()));
    return dump_compact(*value);
}

std::string tts_request_body(std::string_view language, std::string_view speaker_name, std::string_view text)
{
    nlohmann::ordered_json body;
    body["language"] = std::string(language);
    body["speaker_name"] = std::string(speaker_name);
    body["text"] = std::string(text);
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace qrn
