#pragma once
// One parsed face of the font parser, for one caller at a time: the parser's
// library objects must never be shared between threads, so every user opens
// its own and lets it go when done.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qrn {

class FreeTypeFace {
public:
    // Parses face `index` of the font file `bytes`, which must outlive the
    // face. The error is the parser's description of the fault. Only
    // OpenType faces (TrueType or CFF outlines) are accepted.
    static std::expected<FreeTypeFace, std::string> open(std::string_view bytes, std::uint32_t index);

    FreeTypeFace(FreeTypeFace&& other) noexcept;
    FreeTypeFace& operator=(FreeTypeFace&&) = delete;
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    ~FreeTypeFace();

    FT_Face get() const { return face_; }

    // Whether the face has a table with this tag, and its bytes.
    bool has_table(FT_ULong tag) const;
    std::string table(FT_ULong tag) const;

private:
    FreeTypeFace(FT_Library library, FT_Face face) : library_(library), face_(face) {}

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The parser's own text for one of its error codes.
std::string freetype_error_text(FT_Error error);

} // namespace qrn
