#include "qrn-render/font.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "font_support.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {
namespace {

using testing::font_fixture;
using ::testing::HasSubstr;

std::string bytes_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(FontFace, LoadsFacesWithTheirVerticalFeatureAndMetrics)
{
    struct Case {
        std::filesystem::path path;
        std::uint32_t index;
        VerticalFeature feature;
        std::uint16_t units_per_em;
        std::int16_t ascender;
        std::int16_t descender;
    };
    const Case cases[] = {
        {testing::NOTO_CJK, 0, VerticalFeature::Vrt2, 1000, 1160, -288},
        {testing::NOTO_CJK, 9, VerticalFeature::Vrt2, 1000, 1160, -288},
        {testing::IPAEX_GOTHIC, 0, VerticalFeature::Vert, 2048, 1802, -246},
        {font_fixture("vertical.otf"), 0, VerticalFeature::Vrt2, 1000, 1160, -288},
        {font_fixture("vert_only.otf"), 0, VerticalFeature::Vert, 1000, 1160, -288},
        {font_fixture("vertical_truetype.ttf"), 0, VerticalFeature::Vert, 1000, 1160, -288},
        // OS/2 version 4 asking for its typographic values.
        {font_fixture("metrics_use_typo.otf"), 0, VerticalFeature::Vert, 1000, 900, -100},
        // Version 4 without the flag, and the flag below version 4: hhea.
        {font_fixture("metrics_v4_hhea.otf"), 0, VerticalFeature::Vert, 1000, 1100, -300},
        {font_fixture("metrics_v3_flag.otf"), 0, VerticalFeature::Vert, 1000, 1100, -300},
        // A zero hhea ascender falls back alone; its descender stays.
        {font_fixture("metrics_hhea_zero.otf"), 0, VerticalFeature::Vert, 1000, 900, -300},
        // Zero in hhea and typographic values: the Windows ones, descent negated.
        {font_fixture("metrics_win.otf"), 0, VerticalFeature::Vert, 1000, 1200, -400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(path_to_utf8(c.path) + " #" + std::to_string(c.index));
        const auto font = load_font_file(c.path, c.index);
        ASSERT_TRUE(font) << font.error().to_string();
        EXPECT_EQ(font->index, c.index);
        EXPECT_EQ(font->vertical_feature, c.feature);
        EXPECT_EQ(font->units_per_em, c.units_per_em);
        EXPECT_EQ(font->ascender, c.ascender);
        EXPECT_EQ(font->descender, c.descender);
        EXPECT_EQ(*font->data, bytes_of(c.path));
        EXPECT_TRUE(font->shaping);
    }
    EXPECT_EQ(vertical_feature_name(VerticalFeature::Vrt2), "vrt2");
    EXPECT_EQ(vertical_feature_name(VerticalFeature::Vert), "vert");
}

TEST(FontFace, CopiesShareTheBytes)
{
    const auto font = load_font_file(font_fixture("vertical.otf"), 0);
    ASSERT_TRUE(font);
    const FontFace copy = *font;
    EXPECT_EQ(copy.data.get(), font->data.get());
    EXPECT_EQ(copy.shaping.get(), font->shaping.get());
}

TEST(FontFace, RefusesWithTheUsersTexts)
{
    const std::string noto_faces =
        "(0: Noto Sans CJK JP、1: Noto Sans CJK KR、2: Noto Sans CJK SC、3: Noto Sans CJK TC、4: Noto Sans CJK HK、"
        "5: Noto Sans Mono CJK JP、6: Noto Sans Mono CJK KR、7: Noto Sans Mono CJK SC、8: Noto Sans Mono CJK TC、"
        "9: Noto Sans Mono CJK HK)";
    const std::string no_metrics =
        "このフォントには縦書きの寸法(vhea・vmtx)がありません。縦書きに対応したフォントを指定してください";
    const std::string no_substitution =
        "このフォントには縦書きの字形置換(vrt2・vert)がありません。縦書きに対応したフォントを指定してください";
    struct Case {
        std::filesystem::path path;
        std::uint32_t index;
        ErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        {testing::NOTO_CJK, 10, ErrorKind::Invalid,
         "フォントの番号 10 は範囲外です。このファイルには 10 個のフェイスが入っています" + noto_faces},
        {testing::IPAEX_GOTHIC, 1, ErrorKind::Invalid,
         "フォントの番号 1 は範囲外です。このファイルには 1 個のフェイスが入っています(0: IPAexGothic)"},
        // The first full-name record does not decode; a later one would.
        {font_fixture("unnamed.otf"), 1, ErrorKind::Invalid,
         "フォントの番号 1 は範囲外です。このファイルには 1 個のフェイスが入っています(0: (名前なし))"},
        {font_fixture("zero_faces.ttc"), 0, ErrorKind::Invalid,
         "フォントの番号 0 は範囲外です。このファイルには 0 個のフェイスが入っています"},
        // Only the two offsets the file holds are named.
        {font_fixture("four_billion_faces.ttc"), 4'000'000'000u, ErrorKind::Invalid,
         "フォントの番号 4000000000 は範囲外です。このファイルには 4000000000 個のフェイスが入っています"
         "(0: (名前なし)、1: (名前なし))"},
        {font_fixture("four_billion_faces.ttc"), 7, ErrorKind::Format, "フォントを解析できません: "},
        {font_fixture("short_ttcf.ttc"), 0, ErrorKind::Format, "フォントを解析できません: "},
        {font_fixture("OFL.txt"), 0, ErrorKind::Format, "フォントを解析できません: unknown file format"},
        {testing::DEJAVU_SANS, 0, ErrorKind::Invalid, no_metrics},
        // The vertical features do not make up for missing metrics.
        {font_fixture("no_vertical_metrics.otf"), 0, ErrorKind::Invalid, no_metrics},
        {font_fixture("no_vertical_substitution.otf"), 0, ErrorKind::Invalid, no_substitution},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(path_to_utf8(c.path.filename()) + " #" + std::to_string(c.index));
        const auto font = load_font_file(c.path, c.index);
        ASSERT_FALSE(font);
        EXPECT_EQ(font.error().kind(), c.kind);
        if (c.text.ends_with(": ")) {
            EXPECT_THAT(font.error().to_string(), ::testing::StartsWith(c.text));
            EXPECT_GT(font.error().to_string().size(), c.text.size());
        } else {
            EXPECT_EQ(font.error().to_string(), c.text);
        }
    }
}

TEST(FontFace, ReadFailuresNameThePath)
{
    const testing::TempDir dir;
    const auto missing = dir / "なし.ttf";
    auto font = load_font_file(missing, 0);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(font.error().to_string(),
              "フォントファイルを読めません: " + path_to_utf8(missing) + ": " + testing::missing_file_text());

    font = load_font_file(dir.path(), 0);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error().to_string(),
              "フォントファイルを読めません: " + path_to_utf8(dir.path()) + ": " + testing::folder_as_file_text());
}

TEST(FontFace, LoadFromBytesMatchesTheFile)
{
    const auto path = font_fixture("vert_only.otf");
    const auto from_bytes = FontFace::load(bytes_of(path), 0);
    const auto from_file = load_font_file(path, 0);
    ASSERT_TRUE(from_bytes && from_file);
    EXPECT_EQ(*from_bytes->data, *from_file->data);
    EXPECT_EQ(from_bytes->ascender, from_file->ascender);
    EXPECT_EQ(from_bytes->vertical_feature, from_file->vertical_feature);
}

TEST(FaceNames, FirstFullNameRecordDecides)
{
    struct Case {
        std::filesystem::path path;
        std::uint32_t index;
        std::string name;
    };
    const Case cases[] = {
        {testing::NOTO_CJK, 0, "Noto Sans CJK JP"},       // Windows Unicode
        {testing::NOTO_CJK, 7, "Noto Sans Mono CJK SC"},
        {testing::IPAEX_GOTHIC, 0, "IPAexGothic"},        // Mac Roman comes first
        {testing::DEJAVU_SANS, 0, "DejaVu Sans"},
        {font_fixture("vertical.otf"), 0, "Quorvane Fixture Sans"},
        {font_fixture("unnamed.otf"), 0, ""},
        {testing::NOTO_CJK, 10, ""},                       // no such face
        {font_fixture("OFL.txt"), 0, ""},                  // does not parse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(path_to_utf8(c.path.filename()) + " #" + std::to_string(c.index));
        EXPECT_EQ(face_full_name(bytes_of(c.path), c.index), c.name);
    }
    EXPECT_EQ(format_face_list({"A", "", "B"}), (std::vector<std::string>{"0: A", "1: (名前なし)", "2: B"}));
    EXPECT_EQ(collection_face_names(bytes_of(testing::NOTO_CJK), 2),
              (std::vector<std::string>{"Noto Sans CJK JP", "Noto Sans CJK KR"}));
}

TEST(MissingGlyphs, ReportsEachUnmappedCharacterOnceInOrder)
{
    // The subset maps only あいう「」、。ーぁゃっァャッ字.
    const auto subset = load_font_file(font_fixture("vertical.otf"), 0);
    ASSERT_TRUE(subset);
    struct Case {
        const FontFace& font;
        std::string text;
        std::u32string missing;
    };
    const Case cases[] = {
        {*subset, "あいう「」、。", U""},
        {*subset, "かあか", U"か"},
        // Spaces, tabs, line breaks, DEL and the ideographic space are skipped.
        {*subset, "\t \n\r\x7f　\x01", U""},
        {*subset, "き\tく　き く", U"きく"},
        // C1 controls are looked up like any other character.
        {*subset, "\u0085あ\u0085", U"\u0085"},
        {*subset, "", U""},
        {testing::noto(), "漢字かなカナABC１２３。", U""},
        // Beyond the BMP only the 32-bit subtable maps it.
        {testing::noto(), "𠮟る", U""},
        {testing::noto(), "กข", U"กข"},
        {testing::ipaex(), "\U0001F600あ", U"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto missing = missing_glyph_chars(c.font, c.text);
        EXPECT_EQ(std::u32string(missing.begin(), missing.end()), c.missing);
    }
}

} // namespace
} // namespace qrn
