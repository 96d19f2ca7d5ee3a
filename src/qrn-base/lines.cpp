#include "qrn-base/lines.hpp"

#include <algorithm>

namespace qrn {

std::vector<std::string_view> split_line_pieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    pieces.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

std::string_view strip_line_ending(std::string_view piece)
{
    if (!piece.ends_with('\n')) return piece;
    piece.remove_suffix(1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    return piece;
}

} // namespace qrn
