/*
 * Decodes UTF-8 strictly, refusing overlong forms, surrogates and values above U+10FFFF. The
 * lossy, counting, search, trim and split helpers are built on that one decoder. Depending on the
 * helper, an invalid byte is skipped, counted as one, stops the scan or becomes U+FFFD. White
 * space matches only when it decodes cleanly.
 */
#include "qrn-base/text.hpp"

namespace qrn {

std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos)
{
    if (pos >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0, C1 and F5 and above are left out as lead bytes. min is the smallest value each length
    // may encode.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return std::nullopt;
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below min 0x800, so it is refused as overlong. D800 to DFFF are
    // surrogates, never scalar values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return CodePoint{cp, length};
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) { ++pos; continue; }
        const auto cp = decode_utf8(text, pos);
        if (!cp) return false;
        pos += cp->length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // From 0x10000 up the value takes four bytes; cp is assumed to be at most 0x10FFFF.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the longest prefix at `pos` that could start a valid sequence
// (at least 1), so that one U+FFFD replaces it, as the WHATWG decoder does.
std::size_t invalid_prefix_length(std::string_view text, std::size_t pos)
{
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte gets narrowed bounds: E0 needs A0 or more and ED at most 9F, and F0
        // and F4 likewise. Example: E0 80 stops at taken 1, so E0 and then 80 each become one
        // U+FFFD.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else return 1;
    std::size_t taken = 1;
    // The text's end also stops the loop, so a cut E3 81 at the end is one prefix of 2 bytes.
    for (; taken < length && pos + taken < text.size(); ++taken) {
        const unsigned char next = static_cast<unsigned char>(text[pos + taken]);
        if (next < lo || next > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    return taken;
}

} // namespace

std::string to_utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (const auto cp = decode_utf8(bytes, pos)) {
            out.append(bytes.substr(pos, cp->length));
            pos += cp->length;
        } else {
            // U+FFFD in UTF-8, one for each maximal invalid prefix.
            out += "\xEF\xBF\xBD";
            pos += invalid_prefix_length(bytes, pos);
        }
    }
    return out;
}

std::size_t char_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const auto cp = decode_utf8(text, pos);
        // Example: "a\xFFb" counts 3.
        pos += cp ? cp->length : 1;
    }
    return count;
}

bool is_white_space(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F
        || cp == 0x205F || cp == 0x3000;
}

std::optional<WhiteSpaceHit> find_white_space(std::string_view text, std::size_t from)
{
    for (std::size_t pos = from; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        // Undecodable bytes advance one at a time and never match.
        if (!cp) { ++pos; continue; }
        if (is_white_space(cp->value)) return WhiteSpaceHit{pos, cp->length};
        pos += cp->length;
    }
    return std::nullopt;
}

std::optional<WhiteSpaceHit> find_last_white_space(std::string_view text)
{
    std::optional<WhiteSpaceHit> last;
    // Scans the whole text from the start, each hit replacing the last.
    for (auto hit = find_white_space(text); hit; hit = find_white_space(text, hit->pos + hit->length)) last = hit;
    return last;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decode_utf8(text, pos);
        // An invalid byte ends the trim just as a non-space does.
        if (!cp || !is_white_space(cp->value)) break;
        pos += cp->length;
    }
    return text.substr(pos);
}

namespace {

// Length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space(std::string_view text)
{
    // White_Space characters are at most 3 bytes long.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::size_t pos = text.size() - length;
        const auto cp = decode_utf8(text, pos);
        // Suffixes of 1, 2 and 3 bytes are tried in turn, and the first that decodes to exactly
        // that length decides. Text ending in U+3000 (E3 80 80): 80 and 80 80 fail, E3 80 80
        // decodes with length 3 and is white space.
        if (cp && cp->length == length) return is_white_space(cp->value) ? length : 0;
    }
    return 0;
}

} // namespace

std::string_view trim_end(std::string_view text)
{
    while (const std::size_t length = trailing_white_space(text)) text.remove_suffix(length);
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto hit = find_white_space(text, start);
        const std::size_t end = hit ? hit->pos : text.size();
        // Leading, trailing or repeated white space gives end == start and adds no word.
        if (end > start) words.push_back(text.substr(start, end - start));
        if (!hit) break;
        start = hit->pos + hit->length;
    }
    return words;
}

std::vector<std::string_view> split(std::string_view text, char sep)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(sep, start);
        if (end == std::string_view::npos) {
            // Text without the separator, empty text included, gives one piece. Example: "a,,b,"
            // on ',' gives "a", "", "b", "".
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace qrn
