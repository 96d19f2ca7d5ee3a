/*
 * Reads and writes the key=value record line by line: parsing keeps the largest value met for each
 * max_ key and passes over unreadable ones. It keeps every other key's line so that formatting
 * writes it back after the maxima.
 */
#include "qrn-script/ids_record.hpp"

#include "qrn-base/lines.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/ids.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace qrn {
namespace {

// Written as the first line; it starts with '#', so reading the record back passes over it.
constexpr std::string_view header = "# quorvane number が使用した最大番号(削除した番号を再利用しないための記録)";

// Digits, optionally after a single "+", within 32 bits.
std::optional<std::uint32_t> read_max_value(std::string_view value)
{
    if (value.starts_with('+')) value.remove_prefix(1);
    return parse_u32_digits(value);
}

// Keeping the larger value means a key repeated in the text ends with its largest number.
void raise(std::uint32_t& slot, std::uint32_t value) { slot = std::max(slot, value); }

// "max_line.S01" and its kin: the map the key names, with the scene.
SceneMaxima* scene_map(IdsRecord& record, std::string_view key, std::uint32_t& scene)
{
    const std::pair<std::string_view, SceneMaxima*> maps[] = {
        {"max_line.", &record.max_line},
        {"max_cut.", &record.max_cut},
        {"max_note.", &record.max_note},
    };
    for (const auto& [prefix, map] : maps) {
        if (!key.starts_with(prefix)) continue;
        // The scene must be "S" and a number: "max_cut.S03" names max_cut with scene 3, while
        // "max_cut.3" is dropped.
        const auto number = parse_scene_number(key.substr(prefix.size()));
        if (!number) return nullptr;
        scene = *number;
        return map;
    }
    return nullptr;
}

void read_max_line(IdsRecord& record, std::string_view key, std::string_view value)
{
    const auto number = read_max_value(value);
    if (!number) return;
    if (key == "max_scene") {
        raise(record.max_scene, *number);
        return;
    }
    std::uint32_t scene = 0;
    if (SceneMaxima* map = scene_map(record, key, scene)) raise((*map)[scene], *number);
}

void write_map(std::string& out, std::string_view name, const SceneMaxima& map)
{
    // std::map iterates by ascending scene, so the lines come out in scene order, e.g.
    // "max_line.S02=14".
    for (const auto& [scene, number] : map) out += fmt::format("{}.{}={}\n", name, format_scene_id(scene), number);
}

} // namespace

IdsRecord parse_ids_record(std::string_view text)
{
    IdsRecord record;
    for (const std::string_view piece : split_line_pieces(text)) {
        const std::string_view line = strip_line_ending(piece);
        const std::size_t eq = line.find('=');
        // Lines without '=' and keys starting with '#' are dropped, not kept among the extra
        // lines.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (key.empty() || key.starts_with('#')) continue;
        // A max_ key that names no known map, or whose value is not a number, is dropped rather
        // than kept.
        if (key.starts_with("max_"))
            read_max_line(record, key, trim(line.substr(eq + 1)));
        else
            record.extra_lines.emplace_back(trim_end(line));
    }
    return record;
}

std::string format_ids_record(const IdsRecord& record)
{
    std::string out;
    out += header;
    out += '\n';
    out += fmt::format("max_scene={}\n", record.max_scene);
    write_map(out, "max_line", record.max_line);
    write_map(out, "max_cut", record.max_cut);
    write_map(out, "max_note", record.max_note);
    for (const std::string& line : record.extra_lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace qrn
