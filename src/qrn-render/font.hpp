#pragma once
// The one face every drawn text uses: a whole font file kept in memory with
// the index of the face within it, checked once at load so that layout may
// take its vertical metrics and vertical substitutions for granted.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/error.hpp"

namespace qrn {

enum class VerticalFeature { Vrt2, Vert };

// "vrt2" or "vert", as the font line of the run log names it.
std::string_view vertical_feature_name(VerticalFeature feature);

// The shaper's face and font, built once at load and never changed after,
// so that any number of threads may shape with them at the same time.
struct ShapingFace;

// Copied freely; copies share the bytes and the shaper's objects.
struct FontFace {
    std::shared_ptr<const std::string> data;
    std::uint32_t index = 0;
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0; // negative below the baseline
    VerticalFeature vertical_feature = VerticalFeature::Vert;
    std::shared_ptr<const ShapingFace> shaping;

    // Checks the face at `index` of the font file `bytes`, in this order:
    // the index against the face count (Invalid, with the face list), the
    // parse (Format), the vertical metrics and the vertical substitution
    // (Invalid). The texts are the users'.
    static Result<FontFace> load(std::string bytes, std::uint32_t index);

    // A copy sharing the bytes with shaper objects of its own, for a thread
    // that draws beside others.
    FontFace with_own_shaper() const;
};

// Reads the whole file (a regular file only) and loads the face from it.
Result<FontFace> load_font_file(const std::filesystem::path& path, std::uint32_t index);

// The characters of `text` that the face has no glyph for, each once, in the
// order they first occur. Spaces, controls up to U+0020, U+007F and U+3000
// are never looked up.
std::vector<char32_t> missing_glyph_chars(const FontFace& font, std::string_view text);

// The face's first full-name record as text; empty when the face does not
// parse, has no such record or the record does not decode.
std::string face_full_name(std::string_view bytes, std::uint32_t index);
// face_full_name of faces 0 to count - 1, as far as the file can hold them.
std::vector<std::string> collection_face_names(std::string_view bytes, std::uint32_t count);
// "{index}: {name}" per face, "(名前なし)" for an empty name.
std::vector<std::string> format_face_list(const std::vector<std::string>& names);

} // namespace qrn
