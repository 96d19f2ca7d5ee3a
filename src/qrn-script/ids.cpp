/*
 * Writes IDs with fmt and reads them back by splitting on fixed letters and separators, handing
 * each number to parse_u32_digits; every reader returns nullopt on the first part it cannot read.
 */
#include "qrn-script/ids.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

#include <fmt/format.h>

namespace qrn {

// Padding is a minimum width: scene 7 is "S07" and scene 123 is "S123".
std::string format_scene_id(std::uint32_t scene) { return fmt::format("S{:02}", scene); }

std::string format_line_id(LineId id) { return fmt::format("S{:02}-L{:03}", id.scene, id.line); }

std::string format_line_file_id(LineId id) { return fmt::format("S{:02}_L{:03}", id.scene, id.line); }

std::string format_cut_id(std::uint32_t scene, std::uint32_t cut) { return fmt::format("S{:02}-C{:02}", scene, cut); }

std::string format_note_id(std::uint32_t scene, std::uint32_t note)
{
    return fmt::format("S{:02}-N{:02}", scene, note);
}

std::optional<LineId> parse_line_id(std::string_view text, std::string_view separator)
{
    if (text.empty() || text.front() != 'S') return std::nullopt;
    const std::string_view body = text.substr(1);
    // The first occurrence of the separator splits the text: "S01-L001" gives scene "01" and line
    // "001", so {1, 1}.
    const std::size_t sep = body.find(separator);
    if (sep == std::string_view::npos) return std::nullopt;
    const auto scene = parse_u32_digits(body.substr(0, sep));
    const auto line = parse_u32_digits(body.substr(sep + separator.size()));
    if (!scene || !line) return std::nullopt;
    return LineId{*scene, *line};
}

std::optional<std::uint32_t> parse_scene_number(std::string_view text)
{
    // A lone "S" is refused before any digits are read.
    if (text.size() < 2 || text.front() != 'S') return std::nullopt;
    return parse_u32_digits(text.substr(1));
}

std::optional<std::uint32_t> parse_bracket_number(std::string_view text, std::string_view letter)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (!inner.starts_with(letter)) return std::nullopt;
    return parse_u32_digits(inner.substr(letter.size()));
}

LinePrefix split_line_id_prefix(std::string_view line)
{
    if (line.empty() || line.front() != '[') return {std::nullopt, line};
    // For "[S01-L001] text" the bracket closes at 9 and the rest, with leading white space
    // trimmed, is "text"; a bracket that holds no line ID leaves the whole line as the rest.
    const std::size_t close = line.find(']', 1);
    if (close == std::string_view::npos) return {std::nullopt, line};
    const auto id = parse_line_id(line.substr(1, close - 1), "-L");
    if (!id) return {std::nullopt, line};
    return {id, trim_start(line.substr(close + 1))};
}

std::optional<LineRef> parse_line_ref(std::string_view text)
{
    text = trim(text);
    LineRef ref;
    std::string_view rest;
    const std::size_t dash_l = text.find("-L");
    // Only a text that starts with "S" and holds "-L" after its first byte carries a scene; any
    // other text must start with "L".
    if (dash_l != std::string_view::npos && dash_l > 0 && text.front() == 'S') {
        ref.scene = parse_scene_number(text.substr(0, dash_l));
        if (!ref.scene) return std::nullopt;
        rest = text.substr(dash_l + 2);
    } else {
        if (text.empty() || text.front() != 'L') return std::nullopt;
        rest = text.substr(1);
    }
    const std::size_t sign = rest.find_first_of("+-");
    const auto line = parse_u32_digits(rest.substr(0, sign));
    if (!line) return std::nullopt;
    ref.line = *line;
    if (sign != std::string_view::npos) {
        const auto offset = parse_u32_digits(rest.substr(sign + 1));
        if (!offset) return std::nullopt;
        ref.offset_ms = rest[sign] == '-' ? -static_cast<std::int64_t>(*offset) : static_cast<std::int64_t>(*offset);
    }
    return ref;
}

} // namespace qrn
