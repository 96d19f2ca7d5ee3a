#include "platform/file_url.hpp"

namespace qrn::platform {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_kept(char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

std::string escape_url_path(std::string_view text, NonAscii non_ascii)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool drive = text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (is_kept(c) || (drive && i == 1) || (byte >= 0x80 && non_ascii == NonAscii::kept)) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0x0F];
    }
    return escaped;
}

std::string file_url_of_text(std::string_view slashed_text, NonAscii non_ascii)
{
    const std::string escaped = escape_url_path(slashed_text, non_ascii);
    if (escaped.starts_with("//")) return "file://" + escaped.substr(2);
    if (escaped.starts_with('/')) return "file://" + escaped;
    return "file:///" + escaped;
}

} // namespace qrn::platform
