/*
 * Runs check_script_for_build over scripts made by parse_script. A fixed preamble defines the cast
 * and each case appends body lines. check() moves the expected body-relative line numbers, and any
 * "{n}" placeholders in messages, onto script lines, then compares errors and warnings in order.
 * The parse itself must give no errors, so every expected diagnostic comes from the build check.
 * Cases cover scene, cut, note and line numbering and duplicates, at= and #se references, image
 * and video visuals in one cut, synthesis-spec warnings, and state carried from one section to the
 * next.
 */
#include "qrn-script/prebuild_check.hpp"

#include "qrn-script/parser.hpp"

#include "diagnostic_printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

// Roles: A recorded; V, W voicevox (W with the same spec as V); X an unknown
// engine; T xtts; N aivis; P and Q specs that run together when concatenated.
constexpr std::string_view preamble = "@cast\n"
                                      "A:B\n\n"
                                      "V:v:,voicevox,speedScale=1,foo=2\n\n"
                                      "W:v:,voicevox,foo=2,speedScale=1\n\n"
                                      "X:x:,VOICEVOX\n\n"
                                      "T:t:,xtts,speed=1,seed=3\n\n"
                                      "N:n:,aivis,tempoDynamicsScale=1\n\n"
                                      "P:a:,voicevox\n\n"
                                      "Q::,voicevoxa\n\n"
                                      "@scene\n@script\n";

// Expected diagnostics are pairs of body line and message; warnings defaults to empty.
struct CheckCase {
    std::string name;
    std::string body; // body lines, numbered from 1
    std::vector<std::pair<std::size_t, std::string>> errors;
    std::vector<std::pair<std::size_t, std::string>> warnings = {};
};

// "{6}" in an expected message stands for body line 6 as a script line.
std::string with_script_lines(std::string message, std::size_t offset)
{
    // Each "{n}" is parsed, shifted by offset and written back; with the 19-line preamble, "{6}"
    // becomes "25". The search resumes at the replaced digits, which hold no '{'. Every '{' must
    // be followed by digits and a '}', or stoul throws.
    for (std::size_t open = message.find('{'); open != std::string::npos; open = message.find('{', open)) {
        const std::size_t close = message.find('}', open);
        const std::size_t line = std::stoul(message.substr(open + 1, close - open - 1)) + offset;
        message.replace(open, close - open + 1, std::to_string(line));
    }
    return message;
}

void check(const CheckCase& c)
{
    const std::size_t offset = static_cast<std::size_t>(std::count(preamble.begin(), preamble.end(), '\n'));
    Script script;
    const auto sections = parse_script(script, std::string(preamble) + c.body);
    // The streamed message is built only when the assertion fails, so errors[0] is read only when
    // there is one.
    ASSERT_TRUE(script.errors.empty()) << c.name << ": " << script.errors[0].message;
    const ScriptCheck result = check_script_for_build(sections);
    Diagnostics errors, warnings;
    for (const auto& [line, message] : c.errors) errors.push_back({with_script_lines(message, offset), line + offset});
    for (const auto& [line, message] : c.warnings)
        warnings.push_back({with_script_lines(message, offset), line + offset});
    EXPECT_EQ(result.errors, errors) << c.name;
    EXPECT_EQ(result.warnings, warnings) << c.name;
}

// Messages reused across cases: a scene with neither dialogue nor pause, a missing scene number, a
// missing line ID, and the warning for lines before the first #paragraph.
const std::string silent = "台詞も #pause もないシーンです（無言のシーンには #pause が必要です）";
const std::string no_scene = "シーン番号がありません。先に `quorvane number` を実行してください";
const std::string no_id = "台詞IDがありません。先に `quorvane number` を実行してください";
const std::string implicit = "最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します";

TEST(PrebuildCheck, NothingToCheck)
{
    // No sections, or sections without items, give no diagnostics.
    EXPECT_EQ(check_script_for_build({}).errors.size(), 0u);
    EXPECT_EQ(check_script_for_build({}).warnings.size(), 0u);
    EXPECT_TRUE(check_script_for_build({SceneSection{}, SceneSection{}}).errors.empty());
}

TEST(PrebuildCheck, ScenesAndNumbers)
{
    // Lines before the first #paragraph belong to an implicit scene S00, which is warned once. A
    // scene with no dialogue and no nonzero #pause is an error on its #paragraph line, listed
    // before the next scene's own errors; pauses before any scene do not count. Duplicates name
    // the latest earlier line and compare numbers, so S1 repeats S01. Duplicate cuts and notes go
    // unreported in an unnumbered scene, but duplicate line IDs are still reported. An explicit
    // S00 continues the implicit scene's cuts.
    const CheckCase cases[] = {
        {"lines before any scene",
         "[S00-L001] A: a\n[S01-L002] A: b\n[S00-L003] A: c",
         {{2, "台詞ID S01-L002 のシーン S01 が、所属するシーン S00 と一致しません"}},
         {{1, implicit}}},
        {"a silent scene is reported before the next one's errors",
         "#paragraph[S01]\n#paragraph\n",
         {{1, silent}, {2, no_scene}, {2, silent}}},
        {"pauses", "#paragraph[S01]\n#pause 500\n#paragraph[S02]\n#pause 0\n#pause 0", {{3, silent}}},
        {"pauses before any scene do not count", "#pause 500\n#paragraph[S01]\n", {{2, silent}}},
        {"after an unnumbered scene",
         "#paragraph\n#cut[C02]\n#cut[C02]\n#note[N01] x\n#note[N01] y\n[S05-L001] A: x\n[S05-L001] A: y",
         {{1, no_scene}, {7, "台詞ID S05-L001 が重複しています（{6} 行目と同じ）"}}},
        {"repeated scene numbers name the latest line",
         "#paragraph[S01]\n#pause 1\n#paragraph[S1]\n#pause 1\n#paragraph[S01]\n#pause 1",
         {{3, "シーン番号 S01 が重複しています（{1} 行目と同じ）"}, {5, "シーン番号 S01 が重複しています（{3} 行目と同じ）"}}},
        {"cuts and notes repeat only within a scene",
         "#paragraph[S01]\n#pause 1\n#cut[C02]\n#cut[C02]\n#cut[C02]\n#note[N01] a\n#note[N01] b\n"
         "#paragraph[S02]\n#pause 1\n#cut[C02]\n#note[N01] c",
         {{4, "カットの番号が重複しています({3} 行目と同じ)"},
          {5, "カットの番号が重複しています({4} 行目と同じ)"},
          {7, "ト書きの番号が重複しています({6} 行目と同じ)"}}},
        {"a scene cut before the first scene",
         "#cut[C02]\n#paragraph[S00]\n#pause 1\n#cut[C02]",
         {{4, "カットの番号が重複しています({1} 行目と同じ)"}}},
        {"missing numbers",
         "#paragraph[S01]\n#cut\n#note 夜\nA: x",
         {{2, "カットの番号がありません。先に `quorvane number` を実行してください"},
          {3, "ト書きの番号がありません。先に `quorvane number` を実行してください"},
          {4, no_id}}},
        {"large numbers print whole",
         "#paragraph[S123]\n#pause 1\n#paragraph[S123]\n[S4294967295-L4294967295] A: x",
         {{3, "シーン番号 S123 が重複しています（{1} 行目と同じ）"},
          {4, "台詞ID S4294967295-L4294967295 のシーン S4294967295 が、所属するシーン S123 と一致しません"}}},
    };
    for (const auto& c : cases) check(c);
}

TEST(PrebuildCheck, References)
{
    // An at= without a scene takes the scene of the line's own ID, not the section's. It must
    // point to an earlier line, so a line cannot point to itself, and an unknown scene gets its
    // own message. A scene counts as seen even when it appears only in line IDs. at= is not
    // checked on an unnumbered line in an unnumbered scene. #se may point forward, so its errors
    // come after all others, and the L001 anchor in the unnumbered scene draws none.
    const CheckCase cases[] = {
        {"at= only to earlier lines",
         "#paragraph[S01]\n[S01-L003] A: a\n[S01-L005] A(at=L003): b\n[S01-L006] A(at=L007): c\n"
         "[S01-L008] A(at=S09-L001): d\n[S01-L009] A(at=L009): e",
         {{4, "at= は前にある台詞だけを参照できます（S01-L007 は前にありません）"},
          {5, "at= が参照するシーン S09 は、この台詞より前にありません（S09-L001）"},
          {6, "at= は前にある台詞だけを参照できます（S01-L009 は前にありません）"}}},
        {"at= in an unnumbered scene on an unnumbered line is not tested",
         "#paragraph\nA(at=L001): x",
         {{1, no_scene}, {2, no_id}}},
        {"at= takes the line's own scene before the current one",
         "#paragraph[S01]\n[S01-L001] A: a\n#paragraph[S02]\n[S01-L002] A(at=L001): b\n[S02-L001] A(at=L001): c",
         {{4, "台詞ID S01-L002 のシーン S01 が、所属するシーン S02 と一致しません"},
          {5, "at= は前にある台詞だけを参照できます（S02-L001 は前にありません）"}}},
        {"a scene known only from its line IDs",
         "[S03-L001] A: a\n[S00-L001] A(at=S03-L002): b",
         {{1, "台詞ID S03-L001 のシーン S03 が、所属するシーン S00 と一致しません"},
          {2, "at= は前にある台詞だけを参照できます（S03-L002 は前にありません）"}},
         {{1, implicit}}},
        {"overlap with at",
         "#paragraph[S01]\n[S01-L001] A: a\n[S01-L002] A(at=L001,overlap=5): b",
         {{3, "overlap と at は同時に指定できません"}}},
        {"#se may point forward; its errors come last",
         "#paragraph[S01]\n#se x end=S02-L001\n#se x at=L009\n#se x at=S07-L001\n[S01-L001] A: a\n"
         "#paragraph[S02]\n[S02-L001] A: b\n#paragraph\n#se x at=L001\n#se x at=S02-L001+5\n#pause 1",
         {{8, no_scene},
          {3, "#se の基準の台詞 S01-L009 が台本にありません"},
          {4, "#se の基準のシーン S07 が台本にありません（S07-L001）"}}},
    };
    for (const auto& c : cases) check(c);
}

TEST(PrebuildCheck, VisualsOfOneCut)
{
    const std::string mixed = "同じカットの #visual に image と video が混在しています";
    const CheckCase cases[] = {
        {"within a scene",
         "#paragraph[S01]\n#pause 1\n#visual (image) a\n#visual (video) b\n#visual (image) a\n#cut[C02]\n"
         "#visual (video loop) c\n#visual d\n#visual (image) d",
         {{4, mixed}, {9, mixed}}},
        {"a scene start begins a new cut",
         "#paragraph[S01]\n#pause 1\n#visual (image) a\n#paragraph[S02]\n#pause 1\n#visual (video) b", {}},
        {"before anything starts the implicit scene", "#visual (image) a\n#visual (video) b", {}},
        {"in the implicit scene",
         "#note[N01] x\n#visual (image) a\n#visual (video) b", {{3, mixed}}},
    };
    for (const auto& c : cases) check(c);
}

TEST(PrebuildCheck, SynthesisSpecsOncePerDistinctSpec)
{
    const auto unknown_param = [](std::string_view engine, std::string_view name) {
        return std::string(engine) + " のパラメータに未知の項目 " + std::string(name)
            + " があります（無視されるか、意図しない指定の可能性があります）";
    };
    // A spec warning comes once per distinct spec, on the first line using it. W lists V's
    // parameters in another order and counts as the same spec, a style override makes a new spec,
    // and going back to V adds nothing. An engine name in upper case is unknown and reported once.
    // T's seed is flagged while its speed and N's parameter pass. P and Q stay distinct specs, so
    // Q's error still appears.
    const CheckCase cases[] = {
        {"each spec once, a changed style again",
         "#paragraph[S01]\n[S01-L001] V: a\n[S01-L002] W: b\n[S01-L003] V(style=x): c\n[S01-L004] V: d",
         {},
         {{2, unknown_param("voicevox", "foo")}, {4, unknown_param("voicevox", "foo")}}},
        {"unknown engines, in any case",
         "#paragraph[S01]\n[S01-L001] X: a\n[S01-L002] X: b",
         {{2, "未知の音声合成エンジン名です: VOICEVOX（voicevox / aivis / xtts のいずれか）"}}},
        {"engine parameter lists",
         "#paragraph[S01]\n[S01-L001] T: a\n[S01-L002] N: b",
         {},
         {{2, unknown_param("xtts", "seed")}}},
        {"specs that run together as text stay apart",
         "#paragraph[S01]\n[S01-L001] P: a\n[S01-L002] Q: b",
         {{3, "未知の音声合成エンジン名です: voicevoxa（voicevox / aivis / xtts のいずれか）"}}},
    };
    for (const auto& c : cases) check(c);
}

TEST(PrebuildCheck, StateRunsAcrossSections)
{
    Script script;
    const auto sections = parse_script(script, "@cast\nA:B\n@scene\n@script\n#paragraph[S01]\n[S01-L001] A: a\n"
                                               "@scene\n@script\n[S01-L002] A(at=L001): b\n[S01-L002] A: c\n");
    ASSERT_EQ(sections.size(), 2u);
    const ScriptCheck result = check_script_for_build(sections);
    EXPECT_EQ(result.errors, (Diagnostics{{"台詞ID S01-L002 が重複しています（9 行目と同じ）", 10}}));
    EXPECT_TRUE(result.warnings.empty());
}

} // namespace
} // namespace qrn
