/*
 * Wraps one FreeType library and one face opened over bytes in memory, and turns FreeType error
 * codes into their texts. Each FreeTypeFace owns a library of its own, so faces opened separately
 * share no FreeType state. The face reads the caller's bytes in place, so those bytes must outlive
 * it.
 */
#include "qrn-render/freetype_face.hpp"

#include <utility>

#include <freetype/tttables.h>

namespace qrn {

namespace {

struct ErrorText {
    int code;
    const char* text;
};

#undef FTERRORS_H_
// With the header guard undefined, FT_ERRORS_H is included again, and each error expands through
// FT_ERRORDEF into a {code, text} pair between these brackets. The closing entry with a null text
// ends the table and is never matched.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
constexpr ErrorText error_texts[] =
#include FT_ERRORS_H

// The parser addresses a face with 16 bits; the bits above select instances
// of variable fonts, which an index of ours must never reach.
constexpr std::uint32_t max_face_index = 0xFFFF;

} // namespace

std::string freetype_error_text(FT_Error error)
{
    for (const auto& entry : error_texts) {
        if (entry.text != nullptr && entry.code == error) return entry.text;
    }
    // Codes without an entry give their number.
    return "error " + std::to_string(error);
}

std::expected<FreeTypeFace, std::string> FreeTypeFace::open(std::string_view bytes, std::uint32_t index)
{
    if (index > max_face_index) return std::unexpected(freetype_error_text(FT_Err_Invalid_Argument));
    FT_Library library = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&library)) return std::unexpected(freetype_error_text(error));
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                              static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index), &face);
    if (error) {
        FT_Done_FreeType(library);
        return std::unexpected(freetype_error_text(error));
    }
    // Made before the SFNT check so that its destructor frees the face and the library when a
    // non-SFNT face is rejected.
    FreeTypeFace result(library, face);
    if (!FT_IS_SFNT(face)) return std::unexpected(freetype_error_text(FT_Err_Unknown_File_Format));
    return result;
}

FreeTypeFace::FreeTypeFace(FreeTypeFace&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)), face_(std::exchange(other.face_, nullptr))
{
}

FreeTypeFace::~FreeTypeFace()
{
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool FreeTypeFace::has_table(FT_ULong tag) const
{
    FT_ULong length = 0;
    // A null buffer asks only for the length, so this reports whether the table is present without
    // copying it.
    return FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) == 0;
}

std::string FreeTypeFace::table(FT_ULong tag) const
{
    FT_ULong length = 0;
    // The first call learns the length; an absent or empty table gives an empty string.
    if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) != 0 || length == 0) return {};
    std::string bytes(length, '\0');
    if (FT_Load_Sfnt_Table(face_, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0) return {};
    bytes.resize(length);
    return bytes;
}

} // namespace qrn
