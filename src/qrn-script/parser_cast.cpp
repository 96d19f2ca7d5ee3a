// @cast blocks: definition lines and the appearance text below them.
#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/parser.hpp"
#include "qrn-script/parser_support.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace qrn {

namespace {

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// A line that would define a role if no appearance block were open.
bool looks_like_definition(std::string_view line)
{
    // "A:B,pan=1" passes this check, but "time: 10:30 a=b" fails because no comma follows its
    // second colon.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view role = line.substr(0, colon);
    if (role.empty() || find_white_space(role)) return false;
    const std::string_view after = line.substr(colon + 1);
    if (!contains(after, '=')) return false;
    const std::size_t next = after.find(':');
    return next == std::string_view::npos || contains(after.substr(next + 1), ',');
}

// The fields of a definition line before its parameters are read.
struct DefinitionHead {
    std::string_view role;
    std::string_view speaker;
    std::string_view params;
    // Set when a second colon appears; only then are style and engine filled.
    bool synthesised = false;
    std::string_view style;
    std::string_view engine;
};

std::optional<DefinitionHead> read_definition_head(Script& script, std::string_view line, std::size_t line_number)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        script.warn(line_number,
                    fmt::format("キャスト定義行の書式（役名:話者名,パラメータ...）になっていません（この行は無視されます）: {}", line));
        return std::nullopt;
    }
    DefinitionHead head;
    head.role = trim(line.substr(0, colon));
    if (head.role.empty()) {
        script.warn(line_number, fmt::format("キャスト定義行に役名がありません（この行は無視されます）: {}", line));
        return std::nullopt;
    }
    const std::string_view rest = line.substr(colon + 1);
    // A second colon marks a synthesised role: "A:Speaker:calm,engine,p=1" gives speaker
    // "Speaker", style "calm", engine "engine" and params "p=1".
    if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
        const std::string_view voice = rest.substr(second + 1);
        const std::size_t style_end = voice.find(',');
        // Without a comma after the second colon there is no engine name, and the whole line is
        // dropped.
        if (style_end == std::string_view::npos) {
            script.warn(line_number,
                        fmt::format("キャスト定義にエンジン名がありません。合成役は「役名:話者名:style,エンジン名,...」、"
                                    "肉声役は「役名:話者名,パラメータ...」で書いてください（この行は無視されます）: {}",
                                    line));
            return std::nullopt;
        }
        head.synthesised = true;
        head.speaker = trim(rest.substr(0, second));
        head.style = trim(voice.substr(0, style_end));
        const std::string_view after_style = voice.substr(style_end + 1);
        const std::size_t engine_end = after_style.find(',');
        head.engine = trim(after_style.substr(0, engine_end));
        head.params = engine_end == std::string_view::npos ? std::string_view{} : after_style.substr(engine_end + 1);
        return head;
    }
    const std::size_t comma = rest.find(',');
    const std::string_view first = trim(rest.substr(0, comma));
    // A first field holding '=' is already a parameter, so "A:pan=1,volume=2" has no speaker and
    // all of it becomes params.
    if (contains(first, '=')) {
        head.params = trim(rest);
    } else {
        head.speaker = first;
        head.params = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return head;
}

// Name to value; a later piece replaces an earlier one. Values that read as a
// number but are not finite are dropped and warned about, in order.
std::map<std::string, ParamValue> read_params(Script& script, std::string_view text, std::size_t line_number)
{
    std::map<std::string, ParamValue> params;
    std::vector<std::string_view> not_finite;
    for (const std::string_view piece : split(text, ',')) {
        const auto kv = split_key_value(piece);
        if (!kv) continue;
        if (const auto number = parse_f64(kv->value)) {
            // A value that parses as a number is stored as a double. Otherwise a non-empty value
            // is stored as text and an empty one is dropped.
            if (std::isfinite(*number)) params[std::string(kv->key)] = *number;
            else not_finite.push_back(kv->key);
        } else if (!kv->value.empty()) {
            params[std::string(kv->key)] = std::string(kv->value);
        }
    }
    for (const std::string_view key : not_finite) script.warn(line_number, non_finite_param_message(key));
    return params;
}

// The text in its JSON form, in double quotation marks with JSON escapes.
std::string json_text(const std::string& text)
{
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string take_language(std::map<std::string, ParamValue>& params)
{
    // extract removes the key in every case, so language never reaches the synth parameters. A
    // missing, numeric or empty value gives "ja".
    const auto node = params.extract("language");
    if (node) {
        const auto* text = std::get_if<std::string>(&node.mapped());
        if (text && !text->empty()) return *text;
    }
    return "ja";
}

void read_definition(Script& script, std::string_view line, std::size_t line_number)
{
    const auto head = read_definition_head(script, line, line_number);
    if (!head) return;
    auto params = read_params(script, head->params, line_number);

    CastDef def;
    def.role = std::string(head->role);
    def.speaker = std::string(head->speaker);
    // read_number_param removes each key it reads, so these four never reach the loop below. The
    // defaults are pan 0, distance 1, volume 1 and no height.
    def.pan = read_number_param(params, "pan", script, line_number).value_or(0.0);
    def.distance = read_number_param(params, "distance", script, line_number).value_or(1.0);
    def.volume = read_number_param(params, "volume", script, line_number).value_or(1.0);
    def.height = read_number_param(params, "height", script, line_number);

    std::optional<SynthSpec> synth;
    if (head->synthesised) {
        synth.emplace();
        synth->engine = std::string(head->engine);
        synth->speaker_name = def.speaker;
        synth->style = std::string(head->style);
        // An empty style gets an engine-dependent default: "default" for xtts, otherwise a fixed
        // style name.
        if (synth->style.empty()) synth->style = head->engine == "xtts" ? "default" : "ノーマル";
        synth->language = take_language(params);
    }
    for (auto& [name, value] : params) {
        const auto* number = std::get_if<double>(&value);
        // Numeric room_size and reverb_wet go to the role's room settings. Every other remaining
        // key goes to the synth parameters or, for a role that is not synthesised, is warned about
        // and dropped.
        if (number && (name == "room_size" || name == "reverb_wet")) def.room[name] = *number;
        else if (synth) synth->params.emplace(name, std::move(value));
        else
            script.warn(line_number,
                        fmt::format("キャストのパラメータ「{}」は使えません（無視します）。使えるのは pan、distance、height、volume です",
                                    name));
    }
    if (synth) def.synth = std::move(*synth);

    // The definition opens an appearance block: the lines after it, up to an empty line or a
    // directive, are collected as its text.
    script.pending_role = def.role;
    // A later definition of the same role replaces the earlier one.
    script.cast.insert_or_assign(*script.pending_role, std::move(def));
    script.pending_text.clear();
}

} // namespace

std::optional<double> read_number_param(std::map<std::string, ParamValue>& params, std::string_view name,
                                        Script& script, std::size_t line_number)
{
    const auto it = params.find(std::string(name));
    if (it == params.end()) return std::nullopt;
    // The value is moved out and the key erased before the type check, so a text value is removed
    // as well while the caller uses its default.
    const ParamValue value = std::move(it->second);
    params.erase(it);
    if (const auto* number = std::get_if<double>(&value)) return *number;
    script.warn(line_number, fmt::format("パラメータ「{}」の値が数値ではありません（既定値を使います）: {}", name,
                                         json_text(std::get<std::string>(value))));
    return std::nullopt;
}

void parse_cast_line(Script& script, std::string_view line, std::size_t line_number)
{
    if (!script.pending_role) {
        read_definition(script, line, line_number);
        return;
    }
    // While a block is open every line is appearance text; a line that looks like a definition is
    // kept as text but warned about.
    if (looks_like_definition(line))
        script.warn(line_number,
                    fmt::format("キャスト定義行に見える行が自由記述として読み込まれました。前のキャスト定義との間に空行がないか確認してください: {}",
                                line));
    script.pending_text.emplace_back(line);
}

void end_cast_block(Script& script)
{
    if (!script.pending_role) return;
    const std::string role = std::move(*script.pending_role);
    script.pending_role.reset();
    const CastDef* def = script.cast.find(role);
    // Appearance lines are joined with newlines and set on a copy of the definition, which then
    // replaces it. A block with no text leaves the definition as it was.
    if (!script.pending_text.empty() && def != nullptr) {
        std::string appearance;
        for (std::size_t i = 0; i < script.pending_text.size(); ++i) {
            if (i > 0) appearance += '\n';
            appearance += script.pending_text[i];
        }
        CastDef with_appearance = *def;
        with_appearance.appearance = std::move(appearance);
        script.cast.insert_or_assign(role, std::move(with_appearance));
    }
    script.pending_text.clear();
}

} // namespace qrn
