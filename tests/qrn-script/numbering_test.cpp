/*
 * Tests renumber_script. Inside script bodies it gives IDs to dialogue lines and numbers to
 * #paragraph scenes, #cut lines and #note lines. On success it returns the new text, an updated
 * IdsRecord, warnings and counts of what it numbered; otherwise it returns diagnostics. number and
 * number_errors wrap the call and report an unexpected outcome through gtest, and body prefixes
 * the @scene and @script lines that open a body. The random cases check that re-running on the
 * output with its record changes nothing.
 */
#include "qrn-script/numbering.hpp"
#include "qrn-script/numbering_line.hpp"
#include "qrn-script/parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <variant>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

// On failure, logs the first error and returns an empty Renumbered so that the test can go on.
Renumbered number(std::string_view text, const IdsRecord& record = {})
{
    auto result = renumber_script(text, record);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().front().message);
    return result ? std::move(*result) : Renumbered{};
}

// On success, logs the numbered text and returns no diagnostics, so a comparison with the wanted
// errors fails visibly.
Diagnostics number_errors(std::string_view text, const IdsRecord& record = {})
{
    auto result = renumber_script(text, record);
    EXPECT_FALSE(result.has_value()) << (result ? result->text : "");
    return result ? Diagnostics{} : result.error();
}

// The body of a section, for cases that care only about the lines in it.
std::string body(std::string_view lines) { return "@scene\n@script\n" + std::string(lines); }

// Positional: max_scene, then the line, cut and note maxima, with no extra lines.
IdsRecord record_of(std::uint32_t max_scene, SceneMaxima lines, SceneMaxima cuts, SceneMaxima notes)
{
    return {max_scene, std::move(lines), std::move(cuts), std::move(notes), {}};
}

TEST(Numbering, WorkedExample)
{
    const std::string text = "@script\n"
                             "先生:おはよう\n"
                             "#paragraph 朝\n"
                             "#cut\n"
                             "#note 窓を開ける\n"
                             "\u3000生徒:おはよう\n"
                             "[S01-L005] 先生:いい天気\n"
                             "生徒:本当に\n";
    const Renumbered result = number(text);
    // The first line belongs to the implicit scene S00. The #paragraph becomes S01, and its first
    // cut is C02 because C01 is reserved for the scene head. The new lines around the kept
    // [S01-L005] get L006 and L007, after the largest known number. Leading U+3000 stays ahead of
    // the tag.
    EXPECT_EQ(result.text, "@script\n"
                           "[S00-L001] 先生:おはよう\n"
                           "#paragraph[S01] 朝\n"
                           "#cut[C02]\n"
                           "#note[N01] 窓を開ける\n"
                           "\u3000[S01-L006] 生徒:おはよう\n"
                           "[S01-L005] 先生:いい天気\n"
                           "[S01-L007] 生徒:本当に\n");
    // Each scene touched records a cut maximum of at least 1 (the reserved head) and a note
    // maximum of at least 0.
    EXPECT_EQ(result.ids, record_of(1, {{0, 1}, {1, 7}}, {{0, 1}, {1, 2}}, {{0, 0}, {1, 1}}));
    EXPECT_EQ(format_ids_record(result.ids),
              "# quorvane number が使用した最大番号(削除した番号を再利用しないための記録)\n"
              "max_scene=1\n"
              "max_line.S00=1\n"
              "max_line.S01=7\n"
              "max_cut.S00=1\n"
              "max_cut.S01=2\n"
              "max_note.S00=0\n"
              "max_note.S01=1\n");
    EXPECT_EQ(result.warnings, (Diagnostics{{"最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します", 2}}));
    // Three new line IDs (L001, L006, L007), one scene, one cut and one note; the kept L005 does
    // not count.
    EXPECT_EQ(std::tuple(result.lines, result.scenes, result.cuts, result.notes), std::tuple(3u, 1u, 1u, 1u));

    // Its own output with its own record is a fixed point.
    const Renumbered again = number(result.text, result.ids);
    EXPECT_EQ(again.text, result.text);
    EXPECT_EQ(again.ids, result.ids);
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_EQ(std::tuple(again.lines, again.scenes, again.cuts, again.notes), std::tuple(0u, 0u, 0u, 0u));
}

TEST(Numbering, TextWithoutBodiesComesBackWhole)
{
    // An empty text, a byte-order mark alone, a cast block alone, and a scene without @script all
    // contain no body.
    for (const char* text : {"", "\xEF\xBB\xBF", "@cast\n先生:四国めたん\n", "@scene\n先生:おはよう\n"}) {
        const Renumbered result = number(text);
        EXPECT_EQ(result.text, text);
        // Even then the record gains the S00 cut maximum of 1 and note maximum of 0.
        EXPECT_EQ(result.ids, record_of(0, {}, {{0, 1}}, {{0, 0}}));
        EXPECT_EQ(result.lines + result.scenes + result.cuts + result.notes, 0u);
    }
    IdsRecord kept = record_of(4, {{2, 9}}, {{0, 3}}, {{0, 2}});
    kept.extra_lines = {"memo=1"};
    // A record that already holds those entries comes back unchanged, extras included.
    EXPECT_EQ(number("@scene\n", kept).ids, kept);
}

TEST(Numbering, BodiesFollowTheScriptReadersDirectives)
{
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        // Directive words are matched by prefix, as the script reader matches them.
        {"@scene\n@scripts\nA:x\n", "@scene\n@scripts\n[S00-L001] A:x\n"},
        {"@scene\n@script:\nA:x\n", "@scene\n@script:\n[S00-L001] A:x\n"},
        {"@scene\n@script 本文\nA:x\n", "@scene\n@script 本文\n[S00-L001] A:x\n"},
        // An unknown directive keeps the body going.
        {"@scene\n@script\n@memo\nA:x\n", "@scene\n@script\n@memo\n[S00-L001] A:x\n"},
        // A known one ends it, until the next @script line.
        {"@scene\n@script\n@pause\nA:x\n@script\nA:y\n", "@scene\n@script\n@pause\nA:x\n@script\n[S00-L001] A:y\n"},
        {"@scene\n@script\n@casting\nA:x\n", "@scene\n@script\n@casting\nA:x\n"},
        {"@scene\n@script\n@scenery\nA:x\n", "@scene\n@script\n@scenery\nA:x\n"},
        // A second section without #paragraph goes on in the scene before it.
        {"@scene\n@script\n#paragraph\nA:x\n@scene\n@script\nA:y\n",
         "@scene\n@script\n#paragraph[S01]\n[S01-L001] A:x\n@scene\n@script\n[S01-L002] A:y\n"},
        {"@script\nA:x\n@scene\nA:y\n@script\nA:z\n", "@script\n[S00-L001] A:x\n@scene\nA:y\n@script\n[S00-L002] A:z\n"},
        {"\u3000@scene\n  @script\t\nA:x\n", "\u3000@scene\n  @script\t\n[S00-L001] A:x\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.text).text, c.want) << c.text;
}

// Items of other kinds need no number, so they count as carrying one.
bool carries_number(const ScriptItem& item)
{
    if (const auto* line = std::get_if<item::Dialogue>(&item)) return line->id.has_value();
    if (const auto* cut = std::get_if<item::Cut>(&item)) return cut->cut.has_value();
    if (const auto* note = std::get_if<item::Note>(&item)) return note->note.has_value();
    if (const auto* head = std::get_if<item::Paragraph>(&item)) return head->scene.has_value();
    return true;
}

// Whatever the reader takes for a dialogue line, cut, stage direction or scene
// heading carries its number once the script is numbered.
TEST(Numbering, ReachesEveryItemTheScriptReaderReads)
{
    // The pieces mix known and unknown directives, prefixed directive words, CRLF endings,
    // malformed headings and lines the reader ignores.
    const std::string pieces[] = {"@cast\nA:話者\nB:話者2\n", "@scene\n", "@scene 教室 room_size=0.3\n",
                                  "@script\n", "@scripts\n", "@script:\n", "@memo\n", "@pause\n",
                                  "@scenery\n", "A:おはよう\n", "B(pan=0.5):はい\n", "\u3000A:x\r\n",
                                  "#paragraph\n", "#paragraph 朝\n", "#paragraph[x]\n", "#cut\n",
                                  "#note 窓\n", "#visual 背景\n", "# memo\n", "2\n", "\n"};
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = 0; i < 30; ++i) text += pieces[random() % std::size(pieces)];
        const auto numbered = renumber_script(text, {});
        ASSERT_TRUE(numbered.has_value()) << text;
        Script script;
        // The numbered text is read back, and every numberable item the reader finds must hold its
        // number.
        for (const SceneSection& section : parse_script(script, numbered->text)) {
            for (const ScriptItem& item : section.items) {
                EXPECT_TRUE(carries_number(item)) << numbered->text;
            }
        }
    }
}

TEST(Numbering, ClassifiesLines)
{
    using K = NumberingKind;
    struct Case {
        const char* line;
        NumberingLine want;
    };
    // A keyword counts only when it ends the line or is followed by white space or '['. The text
    // after it is kept as the line's rest. Dialogue needs an ASCII colon after a non-empty start,
    // or an existing ID prefix; a full-width colon, a leading colon, '#' and '@' lines do not
    // count.
    const Case cases[] = {
        {"", {}},
        {"#paragraph", {K::Paragraph, "", {}}},
        {"#paragraph[S02] 導入", {K::Paragraph, "[S02] 導入", {}}},
        {"#paragraph\u3000朝", {K::Paragraph, "\u3000朝", {}}},
        {"#paragraphs", {}},
        {"#paragraph導入", {}},
        {"#cut", {K::Cut, "", {}}},
        {"#cut [C03]", {K::Cut, " [C03]", {}}},
        {"#cutin", {}},
        {"#cut2", {}},
        {"#note 夜", {K::Note, " 夜", {}}},
        {"#notes", {}},
        {"#note:", {}},
        {"#visual 背景:夜", {}},
        {"# A:x", {}},
        {"@script", {}},
        {"@A:x", {}},
        {"0123", {}},
        {"[S01-L001] A:x", {K::Dialogue, {}, LineId{1, 1}}},
        {"[S1-L1]", {K::Dialogue, {}, LineId{1, 1}}},
        {"[ S01-L001 ] A:x", {K::Dialogue, {}, {}}},
        {"注意: 次へ", {K::Dialogue, {}, {}}},
        {"A:", {K::Dialogue, {}, {}}},
        {":A", {}},
        {"先生：おはよう", {}},
        {"ト書き", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_numbering_line(c.line), c.want) << c.line;
}

TEST(Numbering, TagsGoWhereTheyBelongAndKeepEveryOtherByte)
{
    struct Case {
        const char* lines;
        const char* want;
    };
    // The tag goes directly after the keyword, before any spaces or old text, and every other byte
    // stays. A lone CR does not end a line, so "A:x\rB:y" is one dialogue line.
    const Case cases[] = {
        {"#paragraph\r\n#cut  \r\n#note\r\n", "#paragraph[S01]\r\n#cut[C02]  \r\n#note[N01]\r\n"},
        {"#paragraph\u3000朝\n#cut", "#paragraph[S01]\u3000朝\n#cut[C02]"},
        {"#paragraph [S02] 導入\n#cut [C03]\n", "#paragraph[S01] [S02] 導入\n#cut[C02] [C03]\n"},
        {"\u3000\u3000A:x \r\r\n\tB:y", "\u3000\u3000[S00-L001] A:x \r\r\n\t[S00-L002] B:y"},
        {"A:x\rB:y\n", "[S00-L001] A:x\rB:y\n"},
        {"#cut\n#cut[C2]\n#cut[C00]\n#cut[X3]\n#cut[C]\n#cut[C-1]\n#cut\n",
         "#cut[C03]\n#cut[C2]\n#cut[C00]\n#cut[X3]\n#cut[C]\n#cut[C-1]\n#cut[C04]\n"},
        {"#note[N07]\n#note x\n#note[]\n", "#note[N07]\n#note[N08] x\n#note[]\n"},
        {"0\n12\nA：x\n:x\n#se A:b\n", "0\n12\nA：x\n:x\n#se A:b\n"},
        {"#paragraph\n#paragraph\n#paragraph 三\n", "#paragraph[S01]\n#paragraph[S02]\n#paragraph[S03] 三\n"},
        // New numbers follow the largest number known, not the order of the text.
        {"#paragraph\n#paragraph\n#paragraph[S10]\n", "#paragraph[S11]\n#paragraph[S12]\n#paragraph[S10]\n"},
        {"#paragraph[S01]\n[S01-L001] A\nB:y\n[S01-L002] C\n", "#paragraph[S01]\n[S01-L001] A\n[S01-L003] B:y\n[S01-L002] C\n"},
        {"#cut\n#note n\n#paragraph\n#cut\n#note n\n", "#cut[C02]\n#note[N01] n\n#paragraph[S01]\n#cut[C02]\n#note[N01] n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(number(body(c.lines)).text, body(c.want)) << c.lines;
}

TEST(Numbering, ByteOrderMarkAndLineEndingsSurvive)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The mark at the start is kept, and so are the CRLF endings and the missing final newline.
    const Renumbered crlf = number(bom + "@scene\r\n@script\r\n#paragraph\r\nA:x\r\n#note\r\nB:y");
    EXPECT_EQ(crlf.text, bom + "@scene\r\n@script\r\n#paragraph[S01]\r\n[S01-L001] A:x\r\n#note[N01]\r\n[S01-L002] B:y");
    // Two bytes of it are no mark; a second mark is ordinary text, so that line is no
    // directive, while the @script line after it still opens a body.
    EXPECT_EQ(number("\xEF\xBB").text, "\xEF\xBB");
    EXPECT_EQ(number(bom + bom + "@scene\n@script\nA:x").text, bom + bom + "@scene\n@script\n[S00-L001] A:x");
    EXPECT_EQ(number(bom + "@scene\n@script\n" + bom + "A:x").text, bom + "@scene\n@script\n[S00-L001] " + bom + "A:x");
}

TEST(Numbering, ImplicitSceneWarnsOnceAtItsFirstNewLine)
{
    const Renumbered result = number(body("[S00-L004] A:x\n#cut\nB:y\nC:z\n#paragraph\nD:w\n"));
    EXPECT_EQ(result.text, body("[S00-L004] A:x\n#cut[C02]\n[S00-L005] B:y\n[S00-L006] C:z\n#paragraph[S01]\n"
                                "[S01-L001] D:w\n"));
    EXPECT_EQ(result.warnings, (Diagnostics{{"最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します", 5}}));
    // A kept S00 ID alone raises no warning.
    EXPECT_TRUE(number(body("[S00-L001] A:x\n#paragraph\nB:y\n")).warnings.empty());
}

TEST(Numbering, RecordKeepsDeletedNumbersFromComingBack)
{
    const Renumbered first = number(body("#paragraph\n#cut\n#cut\n#cut\n#note a\nA:x\nB:y\nC:z\n"));
    EXPECT_EQ(first.text, body("#paragraph[S01]\n#cut[C02]\n#cut[C03]\n#cut[C04]\n#note[N01] a\n"
                               "[S01-L001] A:x\n[S01-L002] B:y\n[S01-L003] C:z\n"));
    // Delete the last cut, the note, the last line and the scene, then add new ones.
    const std::string edited = body("#paragraph\n#cut\n#note b\nC:w\n");
    const std::string edited_first = body("#paragraph[S01]\n#cut[C02]\n#cut[C03]\n#cut\n#note c\n"
                                          "[S01-L001] A:x\n[S01-L002] B:y\nD:v\n");
    // With the first run's record, the heading becomes S02, because S01 was used even though it
    // was deleted. Numbering in the new scene starts afresh.
    EXPECT_EQ(number(edited, first.ids).text, body("#paragraph[S02]\n#cut[C02]\n#note[N01] b\n[S02-L001] C:w\n"));
    // The record remembers C04, N01 and L003, so the new cut, note and line get C05, N02 and L004
    // even though those items were deleted.
    EXPECT_EQ(number(edited_first, first.ids).text,
              body("#paragraph[S01]\n#cut[C02]\n#cut[C03]\n#cut[C05]\n#note[N02] c\n"
                   "[S01-L001] A:x\n[S01-L002] B:y\n[S01-L004] D:v\n"));

    const std::string cuts = body("#paragraph[S01]\n#cut[C02]\n#cut\n");
    // A recorded cut maximum of 5 pushes the new cut to C06; without the record it would be C03.
    EXPECT_EQ(number(cuts, record_of(1, {}, {{1, 5}}, {})).text, body("#paragraph[S01]\n#cut[C02]\n#cut[C06]\n"));
    EXPECT_EQ(number(cuts).text, body("#paragraph[S01]\n#cut[C02]\n#cut[C03]\n"));
}

TEST(Numbering, ErrorsStopTheRunInLineOrder)
{
    struct Case {
        const char* lines;
        Diagnostics want;
    };
    // Line numbers count the "@scene" and "@script" lines in front.
    const Case cases[] = {
        {"#paragraph[S01]\n#paragraph[S1]\n#paragraph[S001]\n",
         {{"シーン番号 S01 が重複しています（3 行目と同じ）", 4}, {"シーン番号 S01 が重複しています（4 行目と同じ）", 5}}},
        {"#cut[C01]\n#cut[C1]\n#cut[C001]\n",
         {{"#cut[C01] は使えません(C01 はシーンの頭の予約です)", 3},
          {"#cut[C01] は使えません(C01 はシーンの頭の予約です)", 4},
          {"#cut[C01] は使えません(C01 はシーンの頭の予約です)", 5}}},
        {"#paragraph[S01]\n#cut[C02]\n#note[N03] a\n#cut[C2]x\n#note[N3]\n",
         {{"カット番号 C02 が重複しています（4 行目と同じ）", 6}, {"ト書き番号 N03 が重複しています（5 行目と同じ）", 7}}},
        {"#cut[C123]\n#cut[C123]\n", {{"カット番号 C123 が重複しています（3 行目と同じ）", 4}}},
        {"[S1-L1] A\n#paragraph[S01]\n[S01-L001] B\n",
         {{"台詞ID S01-L001 が重複しています（3 行目と同じ）", 5}}},
        // The checking pass wins over mismatches, which it never looks at.
        {"[S02-L001] A\n[S02-L001] B\n", {{"台詞ID S02-L001 が重複しています（3 行目と同じ）", 4}}},
        {"[S01-L001] A\n#paragraph[S01]\n[S02-L003] B\nC:x\n[S01-L002] D\n",
         {{"台詞ID S01-L001 のシーン S01 が、所属するシーン S00 と一致しません", 3},
          {"台詞ID S02-L003 のシーン S02 が、所属するシーン S01 と一致しません", 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(number_errors(body(c.lines)), c.want) << c.lines;

    // One number in different scenes, or a line ID only moved, is fine.
    number(body("#paragraph\n#cut[C02]\n#paragraph\n#cut[C02]\n"));
    number(body("#paragraph[S01]\n#note[N01] a\n#paragraph[S02]\n#note[N01] b\n"));
}

TEST(Numbering, LimitsEndTheRunWithOneError)
{
    constexpr std::uint32_t top = 4294967295u;
    struct Case {
        const char* lines;
        IdsRecord record;
        const char* kind;
    };
    const Case cases[] = {
        {"#paragraph\n", record_of(top, {}, {}, {}), "シーン番号"},
        {"#paragraph[S4294967295]\n#paragraph\n", {}, "シーン番号"},
        {"#paragraph[S01]\n[S01-L4294967295] A\nB:x\n", {}, "台詞番号"},
        {"#paragraph[S01]\nB:x\n", record_of(1, {{1, top}}, {}, {}), "台詞番号"},
        {"#paragraph[S01]\n#cut\n", record_of(1, {}, {{1, top}}, {}), "カット番号"},
        {"#cut[C4294967295]\n#cut\n", {}, "カット番号"},
        {"#paragraph[S01]\n#note a\n", record_of(1, {}, {}, {{1, top}}), "ト書き番号"},
        // A mismatch found before the limit is dropped.
        {"[S05-L001] A\n#paragraph[S01]\n[S01-L4294967295] A\nB:x\n", {}, "台詞番号"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_errors(body(c.lines), c.record),
                  (Diagnostics{{std::string(c.kind) + "が上限に達しました。これ以上採番できません", 0}}))
            << c.lines;

    // The largest number itself can still be handed out.
    const Renumbered last = number(body("#paragraph[S01]\n#cut\nA:x\n"),
                                   record_of(1, {{1, top - 1}}, {{1, top - 1}}, {}));
    EXPECT_EQ(last.text, body("#paragraph[S01]\n#cut[C4294967295]\n[S01-L4294967295] A:x\n"));
}

// A #paragraph whose tag holds no scene number stays in the scene before it,
// so its block's numbers count there too and none is handed out twice.
TEST(Numbering, ParagraphWithoutSceneNumberStaysInItsScene)
{
    // The [x] heading stays in S01, so the C02 and N01 below it are already taken, and the new cut
    // and note above it get C03 and N02.
    EXPECT_EQ(number(body("#paragraph[S01]\n#cut\n#note a\n#paragraph[x] 導入\n#cut[C02]\n#note[N01] b\nA:x\n")).text,
              body("#paragraph[S01]\n#cut[C03]\n#note[N02] a\n#paragraph[x] 導入\n#cut[C02]\n#note[N01] b\n"
                   "[S01-L001] A:x\n"));
    // A heading whose tag is never closed gets no number and opens no scene, so the line after it
    // falls in S00.
    EXPECT_EQ(number(body("#paragraph[S01\n#cut\nA:x\n")).text,
              body("#paragraph[S01\n#cut[C02]\n[S00-L001] A:x\n"));
    // Both C02 tags sit in S01, so the second one is a duplicate.
    EXPECT_EQ(number_errors(body("#paragraph[S01]\n#cut[C02]\n#paragraph[x]\n#cut[C02]\n")),
              (Diagnostics{{"カット番号 C02 が重複しています（4 行目と同じ）", 6}}));
}

TEST(Numbering, BadBytesNeverBreakIt)
{
    // Invalid UTF-8 is carried through untouched.
    const std::string odd = body("\xFF:\xFE\n#paragraph\xC0\n#cut\xE3\x80\n\xE3\x80\x80\xED\xA0\x80:x\n");
    // A keyword followed directly by a stray byte is not a keyword, so those lines stay unchanged.
    // The bytes in front of the second dialogue line stay ahead of its tag.
    EXPECT_EQ(number(odd).text, body("[S00-L001] \xFF:\xFE\n#paragraph\xC0\n#cut\xE3\x80\n"
                                     "\xE3\x80\x80[S00-L002] \xED\xA0\x80:x\n"));
    // An explicit length keeps the NUL inside the string; the output grows by the 11 bytes of
    // "[S00-L001] ".
    EXPECT_EQ(number(std::string("@scene\n@script\nA:\0x\n", 18)).text,
              std::string("@scene\n@script\n[S00-L001] A:\0x\n", 29));

    // A line of a megabyte.
    const std::string long_line = "A:" + std::string(1 << 20, 'x');
    EXPECT_EQ(number(body(long_line)).text, body("[S00-L001] " + long_line));
    // A megabyte of blank lines numbers nothing.
    EXPECT_EQ(number(body(std::string(1 << 20, '\n'))).lines, 0u);

    std::mt19937 random(11);
    const std::string pieces[] = {"@scene", "@script", "@pause", "#paragraph", "#cut", "#note", "[S01-L001]",
                                  "[S", "-L", "]", "[C02]", "[N", ":", "\n", "\r\n", " ", "\u3000", "\xFF",
                                  "\xEF\xBB\xBF", "4294967295", "A"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        const auto result = renumber_script(text, {});
        // Texts that fail the first run are skipped. Those that succeed must come back unchanged,
        // record included, when numbered again with their own record.
        if (result) {
            const auto again = renumber_script(result->text, result->ids);
            ASSERT_TRUE(again.has_value()) << text;
            EXPECT_EQ(again->text, result->text) << text;
            EXPECT_EQ(again->ids, result->ids) << text;
        }
    }
}

} // namespace
} // namespace qrn
