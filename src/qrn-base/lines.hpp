#pragma once
// Cutting texts into lines at line feeds, the one rule for scripts and the
// ID record: a text that ends with LF has no empty line after it.

#include <optional>
#include <string_view>
#include <vector>

namespace qrn {

// The pieces of `text` after every LF, each with its own ending kept.
std::vector<std::string_view> split_line_pieces(std::string_view text);
// Takes the first such piece off the front of `rest`; none when it is empty.
std::optional<std::string_view> take_line_piece(std::string_view& rest);

// A piece without its LF and a CR directly before that LF. A CR elsewhere,
// also at the end of a last line without LF, stays.
std::string_view strip_line_ending(std::string_view piece);

} // namespace qrn
