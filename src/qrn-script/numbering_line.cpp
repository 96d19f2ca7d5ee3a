/*
 * Decides, for each line of a script text, whether numbering sees it and as what.
 * cut_script_pieces splits the text into lines and trims each one. BodyRegion follows the @
 * directives to know when a script body is in force. Only body lines are classified, as paragraph,
 * cut or note commands or as dialogue. The tag helpers read the bracketed number after a command
 * word, and opens_block uses one of them to tell whether a #paragraph line starts a new block.
 */
#include "qrn-script/numbering_line.hpp"

#include "qrn-base/lines.hpp"
#include "qrn-base/text.hpp"

#include <algorithm>
#include <utility>

namespace qrn {
namespace {

// The command word ends the line or is followed by a tag or white space.
bool is_command(std::string_view line, std::string_view word)
{
    if (!line.starts_with(word)) return false;
    // A tag may follow the word at once, so "#cut[C02]" is a command while "#cutter" is not.
    if (line.size() == word.size() || line[word.size()] == '[') return true;
    const auto next = decode_utf8(line, word.size());
    return next && is_white_space(next->value);
}

bool is_count_line(std::string_view line)
{
    return is_ascii_digits(line);
}

} // namespace

NumberingLine classify_numbering_line(std::string_view trimmed)
{
    if (trimmed.empty()) return {};
    if (trimmed.front() == '#') {
        static constexpr std::pair<std::string_view, NumberingKind> commands[] = {
            {"#paragraph", NumberingKind::Paragraph},
            {"#cut", NumberingKind::Cut},
            {"#note", NumberingKind::Note},
        };
        for (const auto& [word, kind] : commands) {
            // rest keeps everything after the command word, tag included: "#cut[C02] x" gives rest
            // "[C02] x".
            if (is_command(trimmed, word)) return {kind, trimmed.substr(word.size()), std::nullopt};
        }
        return {};
    }
    // Directive lines and count lines (ASCII digits only) never get a number.
    if (trimmed.front() == '@' || is_count_line(trimmed)) return {};
    if (const auto prefix = split_line_id_prefix(trimmed); prefix.id)
        return {NumberingKind::Dialogue, {}, prefix.id};
    // A role before an ASCII colon; the trimmed line starts with no white space.
    const std::size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos && colon > 0) return {NumberingKind::Dialogue, {}, std::nullopt};
    return {};
}

std::optional<std::uint32_t> bracket_number_before_close(std::string_view rest, std::string_view letter)
{
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return parse_bracket_number(rest.substr(0, close + 1), letter);
}

std::optional<std::uint32_t> paragraph_tag_number(std::string_view rest)
{
    if (!rest.starts_with('[')) return std::nullopt;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // close is at least 1 because rest starts with '['. close - 1 is the length between the
    // brackets: for "[S02]" close is 4, so "S02" is parsed.
    return parse_scene_number(rest.substr(1, close - 1));
}

bool BodyRegion::advance(std::string_view trimmed)
{
    if (trimmed.starts_with('@')) section_ = next_section(section_, trimmed);
    return section_ == Section::script;
}

std::vector<ScriptPiece> cut_script_pieces(std::string_view text)
{
    const std::vector<std::string_view> lines = split_line_pieces(text);
    std::vector<ScriptPiece> pieces;
    pieces.reserve(lines.size());
    BodyRegion region;
    for (const std::string_view piece : lines) {
        const std::string_view unindented = trim_start(piece);
        const std::string_view trimmed = trim_end(unindented);
        const bool in_body = region.advance(trimmed);
        // Every line yields exactly one piece, body or not, so pieces match lines one to one. The
        // region is advanced on every line, because the directive that enters a body lies outside
        // it.
        pieces.push_back({piece, piece.size() - unindented.size(),
                          in_body ? classify_numbering_line(trimmed) : NumberingLine{}});
    }
    return pieces;
}

bool opens_block(std::string_view paragraph_rest)
{
    return !paragraph_rest.starts_with('[') || paragraph_tag_number(paragraph_rest).has_value();
}

} // namespace qrn
