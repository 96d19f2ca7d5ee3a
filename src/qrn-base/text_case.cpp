/*
 * Lower-cases with ICU's root-locale full mapping, after invalid UTF-8 is replaced so that the
 * conversion sees only valid input.
 */
#include "qrn-base/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "qrn-base/text.hpp"

namespace qrn {

std::string to_lower_full(std::string_view text)
{
    const std::string valid = to_utf8_lossy(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace qrn
