// Body lines of a @script part: counts, comments, commands and dialogue.
#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/parser.hpp"
#include "qrn-script/parser_support.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qrn {

namespace {

// 'shown|reading': group 1 may hold "|" itself; being greedy it runs to the
// last "|" before the closing apostrophe.
constexpr std::string_view reading_pattern = R"('([^']+)\|([^'|]+)')";

const RE2& reading_regex()
{
    // Built once, on first use; a pattern that fails to compile aborts the program.
    static const RE2 regex = [] {
        // Every byte of the pattern is ASCII, so matching bytes gives what
        // matching characters gives, on any input.
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        // Failures are caught by the ok() check below rather than by RE2's log.
        options.set_log_errors(false);
        return RE2(reading_pattern, options);
    }();
    if (!regex.ok()) {
        std::fputs("読み正規表現が不正\n", stderr);
        std::abort();
    }
    return regex;
}

// The text with every annotation replaced by group `group` (1 shown, 2 reading).
std::string resolve_annotations(std::string_view text, int group)
{
    std::string out(text);
    // Without an apostrophe no annotation can match, so the copy is returned without running the
    // regex.
    if (text.find('\'') == std::string_view::npos) return out;
    // "'Tokyo|toukyou' is" gives "Tokyo is" for group 1 and "toukyou is" for group 2.
    RE2::GlobalReplace(&out, reading_regex(), group == 1 ? R"(\1)" : R"(\2)");
    return out;
}

std::optional<ScriptItem> read_pause(Script& script, std::string_view rest, std::size_t line_number)
{
    const auto ms = parse_f64(rest);
    // Negative, NaN and infinite values, and text that is not a number, are all refused with the
    // same warning.
    if (ms && std::isfinite(*ms) && *ms >= 0.0) return item::Pause{*ms};
    script.warn(line_number, fmt::format("#pause の値が正しくありません（この行は無視されます）: {}", rest));
    return std::nullopt;
}

// "name" or "name[...]": the tag after the name, or nullopt for another word.
std::optional<std::string_view> tagged_word(std::string_view word, std::string_view name)
{
    if (!word.starts_with(name)) return std::nullopt;
    const std::string_view tag = word.substr(name.size());
    // An empty tag means the bare name: "cut[C02]" gives "[C02]" and "cutter" gives nullopt.
    if (tag.empty() || tag.front() == '[') return tag;
    return std::nullopt;
}

std::optional<ScriptItem> read_command(Script& script, std::string_view line, std::size_t line_number)
{
    // The search starts after the '#', so the word runs up to the first white space: "#cut[C02]
    // text" gives word "cut[C02]" and rest "text".
    const auto space = find_white_space(line, 1);
    const std::string_view word = line.substr(1, space ? space->pos - 1 : std::string_view::npos);
    const std::string_view rest = space ? trim(line.substr(space->pos + space->length)) : std::string_view{};

    // Tagged commands are tried before the plain words, and each passes its tag on to its own
    // reader.
    if (const auto tag = tagged_word(word, "paragraph")) return parse_paragraph_command(script, *tag, rest, line_number);
    if (const auto tag = tagged_word(word, "cut")) return parse_cut_command(script, *tag, rest, line_number);
    if (const auto tag = tagged_word(word, "note")) return parse_note_command(script, *tag, rest, line_number);
    if (word == "se") return parse_se_command(script, rest, line_number);
    if (word == "pause") return read_pause(script, rest, line_number);
    if (word == "visual") return parse_visual_command(script, rest, line_number);
    if (word == "bgm_stop") return item::BgmStop{};
    if (word == "bgm_start") return item::BgmStart{resolve_sound_file(script, "bgm_dir", "BGM", rest, line_number)};
    // Unknown words, including a known name with more letters after it such as "sefx", give a
    // warning and no item.
    script.warn(line_number, fmt::format("不明なコマンド「#{}」です（この行は無視されます）", word));
    return std::nullopt;
}

// The temporary parameters of one dialogue line, as far as they were accepted.
struct TemporaryParams {
    // Each field stays empty when its parameter is missing or was refused with a diagnostic.
    std::optional<LineRef> at;
    std::optional<double> overlap;
    bool voice_rec = false;
    std::optional<std::string_view> style;
    LineParams placement;
};

void read_line_param(Script& script, TemporaryParams& params, const KeyValue& kv, std::size_t line_number)
{
    const auto [key, value] = kv;
    if (key == "at") {
        const auto ref = parse_line_ref(value);
        // A reference with a negative offset is refused just like one that does not parse.
        if (ref && ref->offset_ms >= 0) params.at = ref;
        else script.warn(line_number, fmt::format("at= の書式が正しくありません（at=L003+500 の形式。無視します）: {}", value));
    } else if (key == "overlap") {
        const auto ms = parse_f64(value);
        if (ms && std::isfinite(*ms) && *ms >= 0.0) params.overlap = ms;
        else script.warn(line_number, fmt::format("overlap= の値が正しくありません（無視します）: {}", value));
    } else if (key == "voice") {
        if (value == "rec") params.voice_rec = true;
        else script.warn(line_number, fmt::format("voice= の値が正しくありません（voice=rec のみ。無視します）: {}", value));
    } else if (key == "style") {
        // An empty style is an error rather than a warning, unlike the other parameters.
        if (!value.empty()) params.style = value;
        else script.error(line_number, "style= の値が空です（話者のスタイル名を指定してください）");
    } else if (key == "pan" || key == "distance" || key == "height" || key == "volume") {
        const auto number = parse_f64(value);
        // Only finiteness is checked here, not range; placement takes the value by key name.
        if (number && std::isfinite(*number)) params.placement.set(key, *number);
        else script.warn(line_number, non_finite_param_message(key));
    } else {
        script.warn(line_number, fmt::format("臨時パラメータ「{}」は使えません（無視します）", key));
    }
}

TemporaryParams read_line_params(Script& script, std::string_view text, std::size_t line_number)
{
    TemporaryParams params;
    // Pieces are split on commas and trimmed, and empty ones, such as after a trailing comma, are
    // skipped without a warning.
    for (std::string_view piece : split(text, ',')) {
        piece = trim(piece);
        if (piece.empty()) continue;
        if (const auto kv = split_key_value(piece)) read_line_param(script, params, *kv, line_number);
        else script.warn(line_number, fmt::format("臨時パラメータの書式が正しくありません（無視します）: {}", piece));
    }
    return params;
}

// "役(a=1, b=2)" into the role and the text after the opening parenthesis,
// without the closing parentheses at its end.
std::pair<std::string_view, std::string_view> split_role(std::string_view role_part)
{
    const std::size_t open = role_part.find('(');
    // Without "(", the whole part is the role and there are no parameters.
    if (open == std::string_view::npos) return {role_part, {}};
    std::string_view param_text = role_part.substr(open + 1);
    while (param_text.ends_with(')')) param_text.remove_suffix(1);
    return {trim(role_part.substr(0, open)), param_text};
}

std::optional<ScriptItem> read_dialogue(Script& script, LineSharing& sharing, std::string_view line,
                                        std::size_t line_number)
{
    // The optional line ID comes off first, so the colon is looked for only in the text after it.
    const auto [id, rest] = split_line_id_prefix(line);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        // A line whose only colon is full-width is warned about; any other line without ':' is
        // dropped silently.
        if (rest.find("：") != std::string_view::npos)
            script.warn(line_number, "行に全角「：」が使われています。役名の区切りは半角「:」です（この行は無視されます）");
        return std::nullopt;
    }
    // The role is the trimmed text before the first colon, so later colons belong to the spoken
    // text.
    const auto [role, param_text] = split_role(trim(rest.substr(0, colon)));
    const std::string_view text = trim(rest.substr(colon + 1));
    const CastDef* def = script.cast.find(role);
    if (def == nullptr) {
        const bool full_width_colon = role.find("：") != std::string_view::npos;
        script.error(line_number,
                     fmt::format("キャスト「{}」が未定義です{}", role,
                                 full_width_colon ? "（役名の区切りが全角「：」になっていないか確認してください）" : ""));
        return std::nullopt;
    }
    TemporaryParams params = read_line_params(script, param_text, line_number);

    item::Dialogue dialogue;
    dialogue.synth = def->synth; // shared with the role's other lines
    if (params.style) {
        if (!dialogue.synth) {
            script.error(line_number, fmt::format("役「{}」は合成役ではないため、臨時パラメータ style= は使えません: {}",
                                                  role, *params.style));
        } else {
            SynthSpec styled = *dialogue.synth;
            styled.style = std::string(*params.style);
            styled.style_override = true;
            dialogue.synth = sharing.styled.share(std::move(styled));
        }
    }
    // Annotations are resolved only for synthesised roles. text takes the shown form, and
    // reading_override is set only when the reading differs from it.
    if (dialogue.synth) {
        dialogue.text = resolve_annotations(text, 1);
        if (std::string reading = resolve_annotations(text, 2); reading != dialogue.text)
            dialogue.reading_override = std::move(reading);
    } else {
        // Lines of roles that are not synthesised keep their annotations exactly as written.
        dialogue.text = std::string(text);
    }
    dialogue.role = std::string(role);
    // extras are made only when overlap, at or a placement value was accepted, so a line without
    // any of them carries none.
    if (params.overlap || params.at || !params.placement.empty())
        dialogue.extras = sharing.extras.share({params.overlap, params.at, params.placement});
    dialogue.line = line_number;
    dialogue.id = id;
    dialogue.voice_rec = params.voice_rec;
    return dialogue;
}

} // namespace

std::optional<ScriptItem> parse_body_line(Script& script, LineSharing& sharing, std::string_view line,
                                          std::size_t line_number)
{
    // A line of ASCII digits only becomes a Simultaneous item that holds its value.
    if (is_ascii_digits(line)) {
        const auto count = parse_u64_digits(line);
        if (!count) return std::nullopt; // beyond 64 bits: ignored
        return item::Simultaneous{*count};
    }
    if (line.starts_with('#')) {
        if (line.size() == 1 || line[1] == ' ' || line[1] == '\t') return std::nullopt; // a comment
        return read_command(script, line, line_number);
    }
    // Everything else, free text included, goes to read_dialogue, which gives nothing for a line
    // without a colon.
    return read_dialogue(script, sharing, line, line_number);
}

} // namespace qrn
