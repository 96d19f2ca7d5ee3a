#include "qrn-bubbles/events.hpp"

#include <fmt/format.h>

#include "qrn-base/text.hpp"

namespace qrn {
namespace {

// C0, DEL and C1: what a terminal may take for a command.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

} // namespace

std::string escape_for_log(std::string_view text, bool quote)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A sequence that is not UTF-8 is taken byte by byte.
            const auto decoded = decode_utf8(text, pos);
            // An undecodable byte is judged by its own value, so a stray 0x9B counts as C1 and is
            // escaped alone.
            const char32_t cp = decoded ? decoded->value : byte;
            const std::size_t length = decoded ? decoded->length : 1;
            if (is_control(cp)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            else out.append(text, pos, length);
            pos += length;
            continue;
        }
        ++pos;
        switch (c) {
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (quote && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (is_control(byte)) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace qrn
