/*
 * Tests the text form of the numbering record. format_ids_record writes a fixed header, max_scene,
 * then the per-scene maxima sorted by scene number, then the kept extra lines. parse_ids_record
 * reads that text back leniently. The cases cover empty input, value parsing, scene keys, lines
 * dropped or kept as extras, and a random round trip through both functions.
 */
#include "qrn-script/ids_record.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qrn {
namespace {

// Starts with '#', so parsing it alone yields nothing.
constexpr const char* header = "# quorvane number が使用した最大番号(削除した番号を再利用しないための記録)\n";

TEST(IdsRecord, EmptyInputsGiveTheEmptyRecord)
{
    // Blank lines, a lone CRLF, the header and a shortened header all give the default record.
    for (const char* text : {"", "\n\n  \n", "\r\n", header, "# quorvane number が使用した最大番号"})
        EXPECT_EQ(parse_ids_record(text), IdsRecord{}) << text;
    // Even the empty record writes max_scene=0 after the header.
    EXPECT_EQ(format_ids_record({}), std::string(header) + "max_scene=0\n");
}

TEST(IdsRecord, WritesMaximaByAscendingSceneThenExtraLines)
{
    IdsRecord record;
    record.max_scene = 2;
    record.max_line = {{1, 3}};
    // Given out of order, the entries come out sorted numerically by scene (S00, S01, S100), with
    // scene numbers padded to at least two digits.
    record.max_cut = {{1, 2}, {0, 1}, {100, 2}};
    record.max_note = {{0, 0}};
    record.extra_lines = {"memo = 仮", "  indented=1"};
    const std::string text = format_ids_record(record);
    EXPECT_EQ(text, std::string(header) +
                        "max_scene=2\n"
                        "max_line.S01=3\n"
                        "max_cut.S00=1\n"
                        "max_cut.S01=2\n"
                        "max_cut.S100=2\n"
                        "max_note.S00=0\n"
                        "memo = 仮\n"
                        "  indented=1\n");
    EXPECT_EQ(parse_ids_record(text), record);
}

TEST(IdsRecord, ReadsValuesLeniently)
{
    struct Case {
        const char* text;
        std::uint32_t max_scene;
    };
    // Repeated keys keep the largest value, so 3, 7, 5 gives 7. A single leading + and leading
    // zeros are accepted, and white space, including U+3000, may surround the key and value.
    // Anything else, including overflow past 4294967295, leaves 0.
    const Case cases[] = {
        {"max_scene=3\nmax_scene=7\nmax_scene=5\n", 7},
        {"max_scene=+8", 8},
        {"max_scene=4294967295", 4294967295u},
        {"max_scene=000012", 12},
        {"  max_scene\t=\u3000 9 \r\n", 9},
        {"max_scene=9\r", 9}, // a lone CR at the very end is white space of the value
        {"max_scene=-1", 0},
        {"max_scene=1e3", 0},
        {"max_scene=4294967296", 0},
        {"max_scene=+", 0},
        {"max_scene=++1", 0},
        {"max_scene=", 0},
        {"max_scene=1 2", 0},
        {"max_scene=１", 0},
        {"max_scene 5", 0},
        {"MAX_SCENE=5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ids_record(c.text).max_scene, c.max_scene) << c.text;
}

TEST(IdsRecord, ReadsSceneKeys)
{
    // S2 and S002 are the same scene, and the larger of 14 and 3 is kept; the scene number is
    // re-padded on output.
    const IdsRecord record = parse_ids_record("max_line.S2 = 14\n"
                                              "max_line.S002=3\n"
                                              "max_cut.S1=2\r\n"
                                              "max_note.S00=4\n"
                                              "max_cut.S100=2\n");
    EXPECT_EQ(record.max_line, (SceneMaxima{{2, 14}}));
    EXPECT_EQ(record.max_cut, (SceneMaxima{{1, 2}, {100, 2}}));
    EXPECT_EQ(record.max_note, (SceneMaxima{{0, 4}}));
    EXPECT_EQ(format_ids_record(record), std::string(header) +
                                             "max_scene=0\n"
                                             "max_line.S02=14\n"
                                             "max_cut.S01=2\n"
                                             "max_cut.S100=2\n"
                                             "max_note.S00=4\n");
}

TEST(IdsRecord, DropsForeignMaxKeysCommentsAndRemarks)
{
    // Malformed max keys, empty keys and '#' lines are all dropped. Other lines are kept as
    // extras, with the trailing white space and line ending removed, the leading white space kept,
    // and an inner CR kept. Capitalised MAX_SCENE is such an extra.
    const IdsRecord record = parse_ids_record("max_lines.S01=1\n"
                                              "max_line.s01=1\n"
                                              "max_line.S01x=1\n"
                                              "max_line.S=1\n"
                                              "max_line=1\n"
                                              "max_foo=1\n"
                                              "max_line.S4294967296=1\n"
                                              "=5\n"
                                              " = 5\n"
                                              "# memo = 仮\n"
                                              "a free remark\n"
                                              "memo = 仮  \u3000\n"
                                              "\tkey=v\r\n"
                                              "MAX_SCENE=5\n"
                                              "mid\rcr=1\n");
    IdsRecord want;
    want.extra_lines = {"memo = 仮", "\tkey=v", "MAX_SCENE=5", "mid\rcr=1"};
    EXPECT_EQ(record, want);
}

// Whatever text is read, writing the record and reading it again gives it back.
TEST(IdsRecord, RoundTripOfArbitraryTexts)
{
    const std::string pieces[] = {"max_scene=", "max_line.S", "max_cut.S0", "max_note.S", "=", "+", "-", "1",
                                  "42",         "4294967295", "#",          " ",          "\t", "\r", "\n",
                                  "\r\n",       "\u3000",     "memo",       "仮",         "x",  "\xFF",
                                  "\xE3\x80"};
    // A fixed seed keeps the 2000 random texts the same on every run. The pieces include stray and
    // truncated bytes.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        const IdsRecord record = parse_ids_record(text);
        // After one parse, a format and a second parse must reproduce the record exactly.
        EXPECT_EQ(parse_ids_record(format_ids_record(record)), record) << text;
    }
}

} // namespace
} // namespace qrn
