#pragma once
// File URLs of paths: the path's bytes percent-encoded, so that a '#', '%',
// '?' or space in a folder's name stays part of the path instead of ending
// it or changing what it names.

#include <string>
#include <string_view>

namespace qrn::platform {

// How the bytes of characters beyond ASCII are written: escaped as UTF-8,
// or kept as the characters they are (an IRI), for readers that would
// take escapes for bytes of another code page.
enum class NonAscii { escaped, kept };

// The text as a URL's path: every byte other than the unreserved ones
// (ASCII letters, digits, "-", ".", "_", "~"), the "/" separators and the
// colon of a drive at the start ("C:") as "%" and two upper-case hex
// digits; the bytes of characters beyond ASCII so too, unless kept.
std::string escape_url_path(std::string_view text, NonAscii non_ascii = NonAscii::escaped);

// The file URL of a path text whose separators are "/": a share
// (//server/share/...) gives file://server/share/..., a text that starts
// with "/" file:// and the text, any other (a drive path, C:/...)
// file:/// and the text; the text escaped as escape_url_path says.
std::string file_url_of_text(std::string_view slashed_text, NonAscii non_ascii = NonAscii::escaped);

} // namespace qrn::platform
