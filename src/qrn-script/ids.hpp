#pragma once
// Text forms of scene, line, cut and stage-direction IDs. The readers never
// copy or allocate; failure is an absent result and each caller words its own
// message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

struct LineId {
    std::uint32_t scene = 0;
    std::uint32_t line = 0;
    friend bool operator==(const LineId&, const LineId&) = default;
    friend auto operator<=>(const LineId&, const LineId&) = default;
};

struct LineRef {
    std::optional<std::uint32_t> scene; // absent: the referring line's own scene
    std::uint32_t line = 0;
    std::int64_t offset_ms = 0;
    friend bool operator==(const LineRef&, const LineRef&) = default;
};

std::string format_scene_id(std::uint32_t scene);
std::string format_line_id(LineId id);
std::string format_line_file_id(LineId id);
std::string format_cut_id(std::uint32_t scene, std::uint32_t cut);
std::string format_note_id(std::uint32_t scene, std::uint32_t note);

// "S01-L001" with separator "-L", "S01_L001" with "_L". Not trimmed.
std::optional<LineId> parse_line_id(std::string_view text, std::string_view separator);
// "S" and a number, nothing else.
std::optional<std::uint32_t> parse_scene_number(std::string_view text);
// "[" letter number "]", e.g. "[C02]" with letter "C".
std::optional<std::uint32_t> parse_bracket_number(std::string_view text, std::string_view letter);

struct LinePrefix {
    std::optional<LineId> id;
    std::string_view rest; // the whole line when there is no ID
};
// Splits "[S01-L001] text" into the ID and the text after it.
LinePrefix split_line_id_prefix(std::string_view line);
// "L003", "L003+500", "S02-L003-250"; white space at the ends is removed.
std::optional<LineRef> parse_line_ref(std::string_view text);

} // namespace qrn

template <>
struct std::hash<qrn::LineId> {
    std::size_t operator()(const qrn::LineId& id) const noexcept
    {
        return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(id.scene) << 32) | id.line);
    }
};
