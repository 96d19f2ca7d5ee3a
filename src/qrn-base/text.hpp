#pragma once
// UTF-8 and Unicode White_Space helpers. Every trim and split of the script
// and configuration texts uses the fixed White_Space set, never the locale.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The UTF-8 byte-order mark, skipped or kept at the start of a text.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

struct CodePoint {
    char32_t value;
    std::size_t length; // bytes taken in the text
};

// Decodes the code point at `pos`; nullopt for an invalid or cut sequence.
std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos);
bool is_valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
// Invalid sequences become U+FFFD, one per maximal invalid prefix.
std::string to_utf8_lossy(std::string_view bytes);
// Number of code points; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

bool is_white_space(char32_t cp);

struct WhiteSpaceHit {
    std::size_t pos;    // byte offset of the white-space character
    std::size_t length; // its length in bytes
};
// The first White_Space character at or after `from`.
std::optional<WhiteSpaceHit> find_white_space(std::string_view text, std::size_t from = 0);
// The last White_Space character of the text.
std::optional<WhiteSpaceHit> find_last_white_space(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Words separated by runs of white space; no empty words.
std::vector<std::string_view> split_white_space(std::string_view text);
// Pieces between every occurrence of `sep` (empty pieces kept).
std::vector<std::string_view> split(std::string_view text, char sep);

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// At least one character, and every one 0-9.
constexpr bool is_ascii_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

} // namespace qrn
