/*
 * Cuts a text into pieces after each LF, and each piece keeps its own ending. A text ending in LF
 * therefore yields no empty piece after it: "a\nb\n" gives "a\n" and "b\n".
 */
#include "qrn-base/lines.hpp"

#include <algorithm>

namespace qrn {

std::vector<std::string_view> split_line_pieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    // One piece per LF plus one for a final line without LF; this is an upper bound, so no
    // reallocation is needed.
    pieces.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1);
    while (const auto piece = take_line_piece(text)) pieces.push_back(*piece);
    return pieces;
}

std::optional<std::string_view> take_line_piece(std::string_view& rest)
{
    if (rest.empty()) return std::nullopt;
    const std::size_t lf = rest.find('\n');
    const std::size_t end = lf == std::string_view::npos ? rest.size() : lf + 1;
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end);
    return piece;
}

std::string_view strip_line_ending(std::string_view piece)
{
    if (!piece.ends_with('\n')) return piece;
    piece.remove_suffix(1);
    // Only a CR directly before the removed LF goes, so "a\r\n" becomes "a" but "a\r" stays as it
    // is.
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    return piece;
}

} // namespace qrn
