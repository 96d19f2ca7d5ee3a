// The body commands with readers of their own: #paragraph, #cut, #note,
// #visual and #se.
#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/parser.hpp"

#include <fmt/format.h>

#include <cmath>

namespace qrn {

namespace {

// "[S02]" and the like: a bracket holding exactly a scene number.
std::optional<std::uint32_t> scene_tag_number(std::string_view tag)
{
    // Anything not both opened by "[" and closed by "]" gives nullopt without a message; "[S02]"
    // hands "S02" to parse_scene_number, whose own result decides the rest.
    if (tag.size() < 2 || tag.front() != '[' || tag.back() != ']') return std::nullopt;
    return parse_scene_number(tag.substr(1, tag.size() - 2));
}

// Characters that a file name cannot hold; materials are searched by name.
bool has_file_name_unsafe_char(std::string_view name)
{
    // The set is backslash, slash, colon, asterisk, question mark, angle brackets, pipe and double
    // quote; a hit only warns and the name is still kept.
    return name.find_first_of("\\/:*?<>|\"") != std::string_view::npos;
}

// The number of a "#cut" or "#note" tag; messages go to the errors.
struct NumberedCommand {
    std::string_view command; // "#cut " or "#note ", as the messages quote it
    std::string_view letter;  // "C" or "N"
};

// nullopt when the tag is malformed; an empty tag gives an absent number.
std::optional<std::optional<std::uint32_t>> read_tag_number(Script& script, const NumberedCommand& command,
                                                            std::string_view tag, std::size_t line_number)
{
    // The outer optional is set but the inner one is empty, so a command written without a tag is
    // accepted unnumbered; the build check reports such numbers as missing.
    if (tag.empty()) return std::optional<std::uint32_t>{};
    // The letter makes a cut tag read as "[C..]" and a note tag as "[N..]", the form the message
    // quotes.
    const auto number = parse_bracket_number(tag, command.letter);
    if (!number) {
        // An error, not a warning: the caller sees nullopt and drops the whole line.
        script.error(line_number, fmt::format("{}の番号の書式が正しくありません([{}02] の形式): {}", command.command,
                                              command.letter, tag));
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<ScriptItem> parse_paragraph_command(Script& script, std::string_view tag, std::string_view rest,
                                                  std::size_t line_number)
{
    item::Paragraph paragraph;
    paragraph.line = line_number;
    // An empty tag leaves the scene absent, which the build check reports; only a malformed tag
    // drops the line.
    if (!tag.empty()) {
        paragraph.scene = scene_tag_number(tag);
        if (!paragraph.scene) {
            script.warn(line_number,
                        fmt::format("#paragraph のシーン番号の書式が正しくありません（[S02] の形式。この行は無視されます）: {}", tag));
            return std::nullopt;
        }
    }

    std::string_view name = rest;
    const auto last_space = find_last_white_space(rest);
    // With no white space the whole of `rest` is the last word, so "style=bubble" alone is an
    // option with no name left.
    const std::string_view last_word = last_space ? rest.substr(last_space->pos + last_space->length) : rest;
    // Example: "Opening style=subtitle" gives the name "Opening" and the style read from
    // "subtitle"; "Opening style" stays the whole name.
    if (last_word.starts_with("style=")) {
        paragraph.style = render_style_from_name(last_word.substr(6));
        // An unknown style is reported, but the word is still cut off the name and the style stays
        // unset.
        if (!paragraph.style)
            script.error(line_number,
                         fmt::format("#paragraph の style= には bubble か subtitle を指定してください: {}", last_word));
        // trim_end drops the spaces that stood between the name and the option word.
        name = last_space ? trim_end(rest.substr(0, last_space->pos)) : std::string_view{};
    }

    // A name with "]" is only warned about and left out; the paragraph itself is still returned.
    if (name.find(']') != std::string_view::npos) {
        script.warn(line_number, fmt::format("#paragraph の名称に「]」は使えません（名称なしとして扱います）: {}", name));
    } else if (!name.empty()) {
        if (has_file_name_unsafe_char(name))
            script.warn(line_number,
                        fmt::format("#paragraph の名称にファイル名として使えない文字が含まれます（素材の自動検索が失敗します）: {}", name));
        paragraph.name = std::string(name);
    }
    return paragraph;
}

std::optional<ScriptItem> parse_cut_command(Script& script, std::string_view tag, std::string_view rest,
                                            std::size_t line_number)
{
    const NumberedCommand command{"#cut ", "C"};
    const auto number = read_tag_number(script, command, tag, line_number);
    if (!number) return std::nullopt;
    // Numbers 0 and 1 are rejected: "[C01]" is an error and the line is dropped, while an absent
    // number passes through.
    if (*number && **number <= 1) {
        script.error(line_number, fmt::format("{}の番号は C02 から始まります(C01 はシーンの頭の予約です): {}",
                                              command.command, tag));
        return std::nullopt;
    }
    if (!rest.empty()) {
        script.error(line_number, fmt::format("#cut の後ろには何も書けません: {}", rest));
        return std::nullopt;
    }
    // `*number` is the inner optional, so the cut may stay unnumbered.
    return item::Cut{*number, line_number};
}

std::optional<ScriptItem> parse_note_command(Script& script, std::string_view tag, std::string_view rest,
                                             std::size_t line_number)
{
    const NumberedCommand command{"#note ", "N"};
    const auto number = read_tag_number(script, command, tag, line_number);
    if (!number) return std::nullopt;
    // Notes start at 1, so only 0 is rejected; "[N01]" is accepted.
    if (*number && **number == 0) {
        script.error(line_number,
                     fmt::format("{}の番号は {}01 から始まります: {}", command.command, command.letter, tag));
        return std::nullopt;
    }
    if (rest.empty()) {
        script.error(line_number, "#note の本文がありません");
        return std::nullopt;
    }
    // The body is kept exactly as written after the tag, which keeps Note's never-empty rule.
    return item::Note{std::string(rest), *number, line_number};
}

namespace {

bool is_mark_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\t';
}

// A mark list that reads as marks: not blank, only ASCII letters, digits,
// spaces and tabs.
bool is_mark_list(std::string_view marks)
{
    // `blank` keeps "( )" from counting as a mark list, so such a line is read as plain text.
    bool blank = true;
    for (const char c : marks) {
        if (!is_mark_char(c)) return false;
        if (c != ' ' && c != '\t') blank = false;
    }
    return !blank;
}

} // namespace

std::optional<ScriptItem> parse_visual_command(Script& script, std::string_view rest, std::size_t line_number)
{
    item::Visual visual;
    visual.line = line_number;
    const std::size_t close = rest.find(')');
    // Without a leading "(", a ")" or ASCII marks inside, the whole rest, brackets included, is
    // the text and no kind is set; the split is at the first ")", so "(image) a)b" gives the text
    // "a)b".
    if (!rest.starts_with('(') || close == std::string_view::npos || !is_mark_list(rest.substr(1, close - 1))) {
        visual.text = std::string(rest);
        return visual;
    }
    for (const std::string_view mark : split_white_space(rest.substr(1, close - 1))) {
        // "loop" may appear in any position and any number of times.
        if (mark == "loop") {
            visual.loop = true;
            continue;
        }
        const auto kind = visual_kind_from_name(mark);
        if (!kind) {
            script.error(line_number, fmt::format("#visual の印「{}」は使えません(image・video・loop)", mark));
            return std::nullopt;
        }
        // Repeating the same kind is allowed; only image together with video is refused.
        if (visual.kind && *visual.kind != *kind) {
            script.error(line_number, "#visual に image と video の両方は書けません");
            return std::nullopt;
        }
        visual.kind = kind;
    }
    // The text after ")" is trimmed and may be empty.
    visual.text = std::string(trim(rest.substr(close + 1)));
    return visual;
}

namespace {

// Reads one option word of a #se into `se`; false when the word is no option.
bool read_se_option(Script& script, item::Se& se, std::string_view word, std::size_t line_number)
{
    const std::size_t eq = word.find('=');
    // A word with no "=" ends the option scan, so it and every word to its left form the file
    // name.
    if (eq == std::string_view::npos) return false;
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = word.substr(eq + 1);
    if (key == "gain") {
        const auto gain = parse_f64(value);
        // An unreadable or non-finite gain is warned about and leaves gain_db as it was.
        if (gain && std::isfinite(*gain)) se.gain_db = *gain;
        else script.warn(line_number, fmt::format("#se の gain= の値が正しくありません（無視します）: {}", value));
        return true;
    }
    // Any other key also ends the scan: in "door.wav x=1 gain=3" only gain=3 is read and the name
    // is "door.wav x=1".
    if (key != "at" && key != "end") return false;
    const auto ref = parse_line_ref(value);
    // A malformed reference still counts as an option word, so it is dropped from the name with a
    // warning.
    if (!ref) {
        script.warn(line_number, fmt::format("#se の {}= の書式が正しくありません（無視します）: {}", key, value));
        return true;
    }
    // Words are read right to left, so the one overwriting here is the one written further left.
    if (se.anchor) script.warn(line_number, "#se の at= と end= は同時に指定できません（先に書いた指定を使います）");
    se.anchor = item::SeAnchor{key == "at" ? item::SeAnchor::Edge::start : item::SeAnchor::Edge::end, *ref};
    return true;
}

} // namespace

std::optional<ScriptItem> parse_se_command(Script& script, std::string_view rest, std::size_t line_number)
{
    item::Se se;
    se.line = line_number;
    const auto words = split_white_space(rest);
    // Options are read from the right, so the leftmost valid ones win.
    std::size_t name_words = words.size();
    while (name_words > 0 && read_se_option(script, se, words[name_words - 1], line_number)) --name_words;

    // Name words are rejoined with single spaces, so a run of spaces in a file name becomes one.
    std::string name;
    for (std::size_t i = 0; i < name_words; ++i) {
        if (i > 0) name += ' ';
        name += words[i];
    }
    // A line of options only, or an empty one, is warned about and dropped.
    if (name.empty()) {
        script.warn(line_number, "#se にファイル名がありません（この行は無視されます）");
        return std::nullopt;
    }
    se.file = resolve_sound_file(script, "se_dir", "SE", name, line_number);
    return se;
}

} // namespace qrn
