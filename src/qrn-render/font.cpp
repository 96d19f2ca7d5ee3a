/*
 * Loads a font file into a FontFace after checking that it can set vertical text, and answers
 * questions about the faces in font files. load checks the face index against the declared count,
 * parses the face with FreeType, and requires the vertical metric tables and a vert or vrt2
 * substitution. It then takes the ascender and descender and builds the shared shaper. Every other
 * function here opens its own short-lived FreeTypeFace over the bytes, so nothing parsed is kept
 * between calls except the shaper.
 */
#include "qrn-render/font.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <ft2build.h>
#include <freetype/ftsnames.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>

#include "platform/file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-render/freetype_face.hpp"
#include "qrn-render/sfnt_tables.hpp"
#include "qrn-render/shaping.hpp"

namespace qrn {

namespace {

// Far beyond the largest real font collections; a bound on what we hold.
constexpr std::uint64_t max_font_bytes = std::uint64_t{512} << 20;
// Name ID 4 is the OpenType full font name.
constexpr std::uint16_t full_name_id = 4;
// The USE_TYPO_METRICS bit of the OS/2 fsSelection field.
constexpr std::uint16_t use_typo_metrics = 1 << 7;

// The Windows values are unsigned 16-bit and may not fit: a usWinAscent of 40000 becomes 32767.
std::int16_t clamp_i16(long value)
{
    return static_cast<std::int16_t>(std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}

struct Extents {
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
};

// The typographic values when the face asks for them, else the horizontal
// header's, each falling back on its own to the typographic and then the
// Windows value when it is 0.
Extents face_extents(FT_Face face)
{
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // A table with version 0xFFFF is treated as no OS/2 table at all.
    if (os2 != nullptr && os2->version == 0xFFFF) os2 = nullptr;
    // Only version 4 and later are trusted for the typographic-metrics bit, so older tables never
    // take this path.
    if (os2 != nullptr && os2->version >= 4 && (os2->fsSelection & use_typo_metrics) != 0)
        return {os2->sTypoAscender, os2->sTypoDescender};

    Extents extents;
    // Without either table, both values stay 0.
    if (hhea != nullptr) extents = {hhea->Ascender, hhea->Descender};
    if (os2 == nullptr) return extents;
    if (extents.ascender == 0) extents.ascender = os2->sTypoAscender;
    if (extents.ascender == 0) extents.ascender = clamp_i16(os2->usWinAscent);
    if (extents.descender == 0) extents.descender = os2->sTypoDescender;
    // usWinDescent counts downward, so it is negated: 300 becomes -300, matching the negative
    // descender.
    if (extents.descender == 0) extents.descender = clamp_i16(-static_cast<long>(os2->usWinDescent));
    return extents;
}

Error face_index_error(std::string_view bytes, std::uint32_t index, std::uint32_t count)
{
    std::string message =
        fmt::format("フォントの番号 {} は範囲外です。このファイルには {} 個のフェイスが入っています", index, count);
    // A damaged header may declare faces of which none can be named.
    const auto entries = format_face_list(collection_face_names(bytes, count));
    // The names are joined with the ideographic comma and put in parentheses after the message. A
    // file whose faces cannot be listed gets the bare message.
    if (!entries.empty()) message += fmt::format("({})", fmt::join(entries, "、"));
    return Error(ErrorKind::Invalid, std::move(message));
}

} // namespace

std::string_view vertical_feature_name(VerticalFeature feature)
{
    return feature == VerticalFeature::Vrt2 ? "vrt2" : "vert";
}

Result<FontFace> FontFace::load(std::string bytes, std::uint32_t index)
{
    // An index at or past the declared count fails first, before any parse.
    const std::uint32_t count = declared_face_count(bytes);
    if (index >= count) return fail(face_index_error(bytes, index, count));

    // The shaper addresses a file with 32 bits; no real font comes near.
    if (bytes.size() > max_font_bytes)
        return fail(ErrorKind::Format, "フォントを解析できません: " + freetype_error_text(FT_Err_Array_Too_Large));
    // The bytes move into a shared string, so the parsed face, the shaper and every copy of the
    // FontFace read the same buffer.
    auto data = std::make_shared<const std::string>(std::move(bytes));
    auto parsed = FreeTypeFace::open(*data, index);
    if (!parsed) return fail(ErrorKind::Format, "フォントを解析できません: " + parsed.error());
    // Borrowed from parsed, which closes the face when this function returns.
    const FT_Face face = parsed->get();
    // A zero would make the later scales from font units divide by zero.
    if (face->units_per_EM == 0) return fail(ErrorKind::Format, "フォントを解析できません: units per em is 0");

    if (!parsed->has_table(TTAG_vhea) || !parsed->has_table(TTAG_vmtx)) {
        return fail(ErrorKind::Invalid,
                    "このフォントには縦書きの寸法(vhea・vmtx)がありません。縦書きに対応したフォントを指定してください");
    }
    const auto vertical = gsub_vertical_features(parsed->table(TTAG_GSUB));
    if (!vertical.vert && !vertical.vrt2) {
        return fail(ErrorKind::Invalid,
                    "このフォントには縦書きの字形置換(vrt2・vert)がありません。縦書きに対応したフォントを指定してください");
    }

    FontFace font;
    font.index = index;
    font.units_per_em = face->units_per_EM;
    const auto extents = face_extents(face);
    font.ascender = extents.ascender;
    font.descender = extents.descender;
    // vrt2 is preferred when the font has both.
    font.vertical_feature = vertical.vrt2 ? VerticalFeature::Vrt2 : VerticalFeature::Vert;
    // This must come before data is moved into the font, which leaves data empty.
    font.shaping = std::make_shared<const ShapingFace>(data, index, font.units_per_em);
    font.data = std::move(data);
    return font;
}

FontFace FontFace::with_own_shaper() const
{
    FontFace copy = *this;
    // A copy without bytes keeps sharing the original shaper.
    if (data) copy.shaping = std::make_shared<const ShapingFace>(data, index, units_per_em);
    return copy;
}

Result<FontFace> load_font_file(const std::filesystem::path& path, std::uint32_t index)
{
    auto read = [&]() -> platform::IoResult<std::string> {
        auto file = platform::File::open_read_regular(path);
        if (!file) return std::unexpected(file.error());
        // Passes the same size bound that load applies.
        return file->read_all(max_font_bytes);
    }();
    if (!read) {
        // The I/O error is wrapped first with the path and then with the general message.
        return fail(Error::from_io(read.error()).context(path_to_utf8(path)).context("フォントファイルを読めません"));
    }
    return FontFace::load(std::move(*read), index);
}

std::vector<char32_t> missing_glyph_chars(const FontFace& font, std::string_view text)
{
    std::vector<char32_t> missing;
    // A font without bytes, or one that does not parse, reports nothing missing.
    if (!font.data) return missing;
    auto parsed = FreeTypeFace::open(*font.data, font.index);
    if (!parsed) return missing;
    const FT_Face face = parsed->get();

    // The Unicode subtables in table order.
    std::vector<FT_CharMap> maps;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap map = face->charmaps[i];
        // Unicode-platform subtables, Windows BMP ones, and Windows full-repertoire ones of format
        // 12 or 13 count as Unicode.
        const bool unicode = map->platform_id == 0 || (map->platform_id == 3 && map->encoding_id == 1) ||
                             (map->platform_id == 3 && map->encoding_id == 10 &&
                              (FT_Get_CMap_Format(map) == 12 || FT_Get_CMap_Format(map) == 13));
        if (unicode) maps.push_back(map);
    }
    auto has_glyph = [&](char32_t cp) {
        return std::ranges::any_of(maps, [&](FT_CharMap map) {
            // Switches the face's active charmap in turn, so a character found in any Unicode
            // subtable counts as present. The face belongs to this call, so the switch affects no
            // other user.
            return FT_Set_Charmap(face, map) == 0 && FT_Get_Char_Index(face, cp) != 0;
        });
    };

    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decode_utf8(text, pos);
        // A byte that does not decode becomes U+FFFD and is skipped on its own, so the replacement
        // character is looked up and reported in its place.
        const char32_t cp = decoded ? decoded->value : U'\uFFFD';
        pos += decoded ? decoded->length : 1;
        if (cp <= 0x20 || cp == 0x7F || cp == 0x3000) continue;
        // The linear search over the characters already found keeps each one once, in the order
        // first seen.
        if (std::ranges::find(missing, cp) != missing.end() || has_glyph(cp)) continue;
        missing.push_back(cp);
    }
    return missing;
}

std::string face_full_name(std::string_view bytes, std::uint32_t index)
{
    auto parsed = FreeTypeFace::open(bytes, index);
    if (!parsed) return {};
    const FT_Face face = parsed->get();
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        // Records that fail to load, or that carry another name ID, are skipped.
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != full_name_id) continue;
        const std::string_view raw(reinterpret_cast<const char*>(name.string), name.string_len);
        // Returns on the first full-name record of any platform, even when it does not decode,
        // without trying later ones.
        return decode_name_record(name.platform_id, name.encoding_id, raw).value_or(std::string());
    }
    return {};
}

std::vector<std::string> collection_face_names(std::string_view bytes, std::uint32_t count)
{
    std::vector<std::string> names;
    // Limits the loop to the faces the file can hold, whatever count declares.
    const std::uint32_t listed = listable_face_count(bytes, count);
    for (std::uint32_t i = 0; i < listed; ++i) names.push_back(face_full_name(bytes, i));
    return names;
}

std::vector<std::string> format_face_list(const std::vector<std::string>& names)
{
    std::vector<std::string> entries;
    // Indexes start at 0, matching the face index a caller passes to load.
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back(fmt::format("{}: {}", i, names[i].empty() ? "(名前なし)" : names[i]));
    return entries;
}

} // namespace qrn
