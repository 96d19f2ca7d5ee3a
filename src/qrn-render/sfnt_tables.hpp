#pragma once
// The few places where the font file's bytes are read directly: the
// collection header, the substitution table's feature list and the text of
// name records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

// The face count of a font file: the big-endian number at byte 8 of a file
// that begins with "ttcf" and is at least 12 bytes long, else 1.
std::uint32_t declared_face_count(std::string_view bytes);

// How many faces of a declared count can be named: no more than the
// collection header's offset table can hold within the file, and no more
// than any real collection holds, so that a damaged header costs neither
// memory nor time.
std::uint32_t listable_face_count(std::string_view bytes, std::uint32_t count);

struct VerticalSubstitutions {
    bool vert = false;
    bool vrt2 = false;
};

// The vertical features of a GSUB table's feature list, of every script and
// language; a feature record whose table lies outside the data is skipped.
VerticalSubstitutions gsub_vertical_features(std::string_view gsub);

// A name record's text: UTF-16BE for the Unicode platform and the Windows
// Unicode encodings, Mac Roman for the Macintosh Roman encoding; nothing for
// other encodings or bytes that do not decode.
std::optional<std::string> decode_name_record(std::uint16_t platform, std::uint16_t encoding, std::string_view bytes);

} // namespace qrn
