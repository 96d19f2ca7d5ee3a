/*
 * Reads a whole script text line by line. parse_script strips an optional byte-order mark, trims
 * each line and hands it to read_line. read_line sends directive lines to read_directive and every
 * other line to the reader of the section in force. A Reader carries that section, the scene
 * section still being filled and the finished ones. Each @scene finishes the open section and
 * opens a new one, and the end of the text finishes the last. A cast block is ended at every empty
 * line, at every directive and at the end, before sections are finished.
 */
#include "qrn-script/parser.hpp"

#include "qrn-base/lines.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/directives.hpp"
#include "qrn-script/parser_support.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_map>

namespace qrn {

namespace {


// The state of one parse_script call besides the Script itself.
struct Reader {
    explicit Reader(Script& s) : script(s) {}

    Script& script;
    Section section = Section::none;
    std::optional<SceneSection> open;
    std::vector<SceneSection> result;
    LineSharing sharing;
    // Lets item_room look ahead at the lines still to come when a @scene opens.
    std::string_view rest; // the text after the line being read

    void finish_section()
    {
        if (!open) return;
        open->cast = script.cast; // shares the definitions, copies none
        // The section is stamped only once all its items are in, so every dialogue in it gets the
        // room settings.
        stamp_section_settings(*open);
        result.push_back(std::move(*open));
        open.reset();
    }
};

// Whether a body line may give an item: a count, a command, or a line with a
// colon (dialogue). Comments and free text give none.
bool may_give_item(std::string_view line)
{
    if (line.empty()) return false;
    // Mirrors parse_body_line: "#" alone or "#" followed by a space or tab is a comment, while
    // "#cut" may give an item.
    if (line.starts_with('#')) return line.size() > 1 && line[1] != ' ' && line[1] != '\t';
    return is_ascii_digits(line) || line.find(':') != std::string_view::npos;
}

// The most items a section opened here can get: the lines of its @script
// parts (up to the next @scene) that may give one. Reserved at once, so a
// long body is never moved to a larger block while it grows.
std::size_t item_room(std::string_view rest)
{
    // Starts as though in the @scene part just opened, so lines before the next directive count
    // for nothing.
    Section section = Section::scene;
    std::size_t count = 0;
    while (const auto piece = take_line_piece(rest)) {
        const std::string_view line = trim(strip_line_ending(*piece));
        if (line.starts_with('@')) {
            const auto directive = directive_section(line);
            if (directive == Section::scene) break;
            if (directive) section = *directive; // an unknown directive keeps the part
        } else if (section == Section::script && may_give_item(line)) {
            ++count;
        }
    }
    return count;
}

RoomSettings read_room_settings(Script& script, std::string_view header, std::size_t line_number)
{
    std::string joined;
    // Only words containing '=' are kept, joined with commas. "@scene Hall room_size=2
    // reverb_wet=0.3" reads as "room_size=2,reverb_wet=0.3", and "Hall" is skipped.
    for (const std::string_view word : split_white_space(header)) {
        if (word.find('=') == std::string_view::npos) continue;
        if (!joined.empty()) joined += ',';
        joined += word;
    }
    std::unordered_map<std::string_view, double> kept;
    std::vector<std::string_view> not_finite;
    for (const std::string_view piece : split(joined, ',')) {
        const auto kv = split_key_value(piece);
        if (!kv) continue;
        const auto value = parse_f64(kv->value);
        if (!value) continue;
        if (!std::isfinite(*value)) {
            not_finite.push_back(kv->key);
            continue;
        }
        kept[kv->key] = *value;
    }
    // Non-finite values are warned about after the loop, in the order they appeared, and their
    // keys stay unset.
    for (const std::string_view key : not_finite) script.warn(line_number, non_finite_param_message(key));

    const auto get = [&](std::string_view key) -> std::optional<double> {
        const auto it = kept.find(key);
        if (it == kept.end()) return std::nullopt;
        return it->second;
    };
    return RoomSettings{get("room_size"),   get("reverb_wet"),  get("room_w"),      get("room_d"),
                        get("room_h"),      get("listener_dx"), get("listener_dy"), get("listener_z")};
}

void read_pause_line(Script& script, std::string_view line, std::size_t line_number)
{
    const auto space = find_white_space(line);
    if (!space) return;
    // The key is the text before the first white space and the value is the rest: "cast 0.5" sets
    // script.pause.cast to 0.5.
    const std::string_view key = trim(line.substr(0, space->pos));
    const auto value = parse_f64(trim(line.substr(space->pos + space->length)));
    if (!value) return;
    if (!std::isfinite(*value)) {
        script.warn(line_number, non_finite_param_message(key));
        return;
    }
    if (*value < 0.0) {
        script.warn(line_number, fmt::format("@pause の「{}」に負の値は指定できません（この指定は無視されます）", key));
        return;
    }
    if (key == "sentence" || key == "sentens") script.pause.sentence = *value;
    else if (key == "cast") script.pause.cast = *value;
    else if (key == "paragraph") script.pause.paragraph = *value;
}

void read_asset_line(Script& script, std::string_view line)
{
    if (const auto kv = split_key_value(line)) script.assets[std::string(kv->key)] = std::string(kv->value);
}

void read_directive(Reader& reader, std::string_view line, std::size_t line_number)
{
    // Any directive line, even an unknown one, closes the open cast appearance block.
    end_cast_block(reader.script);
    const auto section = directive_section(line);
    if (!section) return; // an unknown directive keeps the section in force
    reader.section = *section;
    if (*section == Section::scene) {
        reader.finish_section();
        const std::string_view header = trim(line.substr(directive_length(Section::scene)));
        SceneSection opened;
        opened.items.reserve(item_room(reader.rest));
        opened.room = read_room_settings(reader.script, header, line_number);
        // The section takes the pause settings as they stand at its @scene line. A later @script
        // in the same section takes them again, so @pause lines between the two apply.
        opened.pause = reader.script.pause;
        reader.open = std::move(opened);
    } else if (*section == Section::script && reader.open) {
        reader.open->pause = reader.script.pause;
    }
}

void read_line(Reader& reader, std::string_view line, std::size_t line_number)
{
    if (line.empty()) {
        end_cast_block(reader.script);
        return;
    }
    if (line.front() == '@') {
        read_directive(reader, line, line_number);
        return;
    }
    switch (reader.section) {
    case Section::none:
    case Section::scene: return; // free text
    case Section::pause: read_pause_line(reader.script, line, line_number); return;
    case Section::asset: read_asset_line(reader.script, line); return;
    case Section::cast: parse_cast_line(reader.script, line, line_number); return;
    case Section::script:
        // Body lines before the first @scene have no open section and give no item.
        if (!reader.open) return;
        if (auto item = parse_body_line(reader.script, reader.sharing, line, line_number))
            reader.open->items.push_back(std::move(*item));
        return;
    }
}

} // namespace

void stamp_section_settings(SceneSection& section)
{
    const SharedValue<RoomSettings> room(section.room);
    for (ScriptItem& item : section.items)
        if (auto* dialogue = std::get_if<item::Dialogue>(&item)) dialogue->room = room;
}

std::vector<SceneSection> parse_script(Script& script, std::string_view text)
{
    // Resetting first means a reused Script keeps no state from an earlier call.
    script = Script{};
    Reader reader(script);
    if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());

    std::size_t line_number = 0;
    reader.rest = text;
    while (const auto piece = take_line_piece(reader.rest))
        read_line(reader, trim(strip_line_ending(*piece)), ++line_number);
    // The last cast block is closed before the last section is finished, so its appearance text is
    // in the cast that the section takes.
    end_cast_block(script);
    reader.finish_section();
    return std::move(reader.result);
}

} // namespace qrn
