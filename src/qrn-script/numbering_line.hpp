#pragma once
// How numbering sees one line of a script: which lines it reaches at all, and
// what kind of numbered item a reached line is.

#include "qrn-script/directives.hpp"
#include "qrn-script/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qrn {

enum class NumberingKind { Paragraph, Cut, Note, Dialogue, Other };

struct NumberingLine {
    NumberingKind kind = NumberingKind::Other;
    std::string_view rest;    // Paragraph, Cut, Note: the line after the command word
    std::optional<LineId> id; // Dialogue: the ID the line begins with, if any

    friend bool operator==(const NumberingLine&, const NumberingLine&) = default;
};

// Kind of one trimmed line of a script body.
NumberingLine classify_numbering_line(std::string_view trimmed);

// The number of a tag such as "[C02]" at the start of a #cut or #note rest.
std::optional<std::uint32_t> bracket_number_before_close(std::string_view rest, std::string_view letter);

// The scene number of a #paragraph rest that begins with a tag such as "[S02]".
std::optional<std::uint32_t> paragraph_tag_number(std::string_view rest);

// A #paragraph line opens a new block unless its tag holds no scene number;
// such a line belongs to the scene before it, and so does what follows it.
bool opens_block(std::string_view paragraph_rest);

// Follows the directive lines of a script to tell which lines are body lines.
// The section word follows the script reader's rule, so that every line it
// reads as dialogue is one that numbering reaches; a body before any @scene
// line is numbered too, though the reader skips it.
class BodyRegion {
public:
    // Takes the next trimmed line; true when it lies in a script body.
    bool advance(std::string_view trimmed);

private:
    Section section_ = Section::none;
};

struct ScriptPiece {
    std::string_view text;  // the line with its own ending, copied when it gets no number
    std::size_t indent = 0; // bytes of white space before the trimmed line
    NumberingLine line;     // Other outside the script bodies
};

// Cuts the text (without its byte-order mark) after every LF, once for both passes.
std::vector<ScriptPiece> cut_script_pieces(std::string_view text);

} // namespace qrn
