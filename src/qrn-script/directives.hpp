#pragma once
// The directive lines that divide a script into sections. The parser and the
// numbering both decide with these functions which lines form a script body,
// so a line read as dialogue is always a line that can be numbered.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qrn {

// The section word in force; none before the first directive.
enum class Section { none, scene, pause, asset, cast, script };

// The section a trimmed directive line ("@" first) names: matched by byte
// prefix in the order @scene, @pause, @asset, @cast, @script, so "@scenery"
// is a @scene line and "@scripts" a @script line. nullopt for any other line,
// including an unknown "@" line, which keeps the section in force.
std::optional<Section> directive_section(std::string_view trimmed_line);

// The section in force after a trimmed line.
inline Section next_section(Section current, std::string_view trimmed_line)
{
    return directive_section(trimmed_line).value_or(current);
}

// Bytes of the directive word at the start of a line that names `section`
// ("@scene" is 6); the text after them is the directive's own text.
std::size_t directive_length(Section section);

} // namespace qrn
