/*
 * Reads a font file's bytes directly in three places: the collection header, the GSUB feature list
 * and the text of name records. BigEndian wraps a string_view and reads unsigned 16- and 32-bit
 * numbers high byte first, and each read is guarded by `has`, so a short or damaged table ends a
 * loop or skips a record instead of reading past the data. Name text is built as UTF-8 through
 * append_utf8, from UTF-16BE with surrogate pairs checked or from Mac Roman through the 128-entry
 * table for the high bytes.
 */
#include "qrn-render/sfnt_tables.hpp"

#include <algorithm>

#include "qrn-base/text.hpp"

namespace qrn {

namespace {

// A real collection holds a few dozen faces at most.
constexpr std::uint32_t max_listed_faces = 1024;
// The "ttcf" tag, a version and the face count; the 4-byte offsets of the faces follow these 12
// bytes.
constexpr std::size_t ttc_header_size = 12;

class BigEndian {
public:
    explicit BigEndian(std::string_view bytes) : bytes_(bytes) {}

    // Written as a subtraction so that offset + size cannot overflow: with 10 bytes, has(8, 2) and
    // has(10, 0) are true, has(8, 3) and has(11, 0) false.
    bool has(std::size_t offset, std::size_t size) const
    {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    // Callers check `has` first.
    std::uint16_t u16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(byte(offset) << 8 | byte(offset + 1));
    }
    std::uint32_t u32(std::size_t offset) const
    {
        // Two 16-bit halves, high first: the bytes 00 00 00 05 give 5.
        return static_cast<std::uint32_t>(u16(offset)) << 16 | u16(offset + 2);
    }
    std::string_view tag(std::size_t offset) const { return bytes_.substr(offset, 4); }

private:
    unsigned byte(std::size_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }

    std::string_view bytes_;
};

// Demanding the full header means a file of only "ttcf" counts as one plain face, and the count at
// byte 8 is never read past the end.
bool is_collection(std::string_view bytes)
{
    return bytes.size() >= ttc_header_size && bytes.substr(0, 4) == "ttcf";
}

std::optional<std::string> decode_utf16be(std::string_view bytes)
{
    // An odd byte count cannot be whole 16-bit units.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const BigEndian data(bytes);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = data.u16(i);
        // A low surrogate with no high surrogate before it is rejected.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(text, unit);
            continue;
        }
        // A high surrogate in the last unit has no partner.
        if (i + 2 >= bytes.size()) return std::nullopt;
        const char32_t low = data.u16(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low unit; the loop's own step then moves past the pair.
        i += 2;
    }
    return text;
}

// Mac Roman bytes 0x80 to 0xFF.
constexpr char16_t mac_roman_high[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

std::string decode_mac_roman(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x80 map to themselves; higher ones are looked up at byte - 0x80.
        append_utf8(text, byte < 0x80 ? char32_t{byte} : char32_t{mac_roman_high[byte - 0x80]});
    }
    return text;
}

} // namespace

std::uint32_t declared_face_count(std::string_view bytes)
{
    return is_collection(bytes) ? BigEndian(bytes).u32(8) : 1;
}

std::uint32_t listable_face_count(std::string_view bytes, std::uint32_t count)
{
    std::uint64_t room = 1;
    // Each listed face needs a 4-byte offset after the header, so a 52-byte collection has room
    // for (52 - 12) / 4 = 10, whatever count it declares; is_collection has already ensured at
    // least 12 bytes, so the subtraction cannot wrap.
    if (is_collection(bytes)) room = (bytes.size() - ttc_header_size) / 4;
    // A count of 70000 in that 52-byte file gives 10; a file that is not a collection gives at
    // most 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>({count, room, max_listed_faces}));
}

VerticalSubstitutions gsub_vertical_features(std::string_view gsub)
{
    VerticalSubstitutions found;
    const BigEndian data(gsub);
    // The header must reach its lookup list offset (10 bytes); the feature list offset sits at
    // byte 6.
    if (!data.has(0, 10)) return found;
    const std::size_t list = data.u16(6);
    // An offset of zero means the table has no feature list.
    if (list == 0 || !data.has(list, 2)) return found;
    const std::size_t count = data.u16(list);
    for (std::size_t i = 0; i < count; ++i) {
        // Each record is six bytes: a four-byte tag, then the offset of its feature table.
        const std::size_t record = list + 2 + i * 6;
        // Records are consecutive, so the first one past the end ends the loop.
        if (!data.has(record, 6)) break;
        // Feature table offsets count from the start of the feature list, not of the GSUB table.
        const std::size_t table = list + data.u16(record + 4);
        // The feature table: parameters offset, lookup count, lookup indices.
        if (!data.has(table, 4) || !data.has(table + 4, std::size_t{data.u16(table + 2)} * 2)) continue;
        const auto tag = data.tag(record);
        if (tag == "vert") found.vert = true;
        if (tag == "vrt2") found.vrt2 = true;
    }
    return found;
}

std::optional<std::string> decode_name_record(std::uint16_t platform, std::uint16_t encoding, std::string_view bytes)
{
    // The Unicode platform is read as UTF-16BE whatever its encoding ID.
    if (platform == 0) return decode_utf16be(bytes);
    if (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10)) return decode_utf16be(bytes);
    if (platform == 1 && encoding == 0) return decode_mac_roman(bytes);
    return std::nullopt;
}

} // namespace qrn
