/*
 * Tests how parse_script reads body lines under @script. Each case line is appended to a fixed
 * preamble that defines a recorded role 山田 and a synthesised role 合成, so the case always lands on
 * body_line. check requires exactly one section and compares the single item, or no item, with the
 * full warning and error lists. The helpers dialogue, params and synthesised build the expected
 * Dialogue values. The last two tests parse whole scripts to check role scoping, very long lines
 * and bytes that are not UTF-8.
 */
#include "qrn-script/parser.hpp"

#include "diagnostic_printer.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

// Two roles: 山田 recorded, 合成 synthesised.
constexpr std::string_view preamble = "@cast\n山田:山田太郎\n\n合成:B:,voicevox\n@scene\n@script\n";
constexpr std::size_t body_line = 7;

// The same spec the cast tests expect for "A:B:,voicevox": the engine, speaker B, the engine's
// default style, language ja, no options and no style override.
const SynthSpec synth_spec{"voicevox", "B", "ノーマル", "ja", {}, false};

// Expected outcome of one body line; warnings and errors hold only message texts, and check
// attaches body_line to each.
struct BodyCase {
    std::string line;
    std::optional<ScriptItem> item;
    std::vector<std::string> warnings;
    std::vector<std::string> errors = {};
};

void check(const BodyCase& c)
{
    Script script;
    // The case line has no trailing newline, so every case also exercises a last line without one.
    const auto sections = parse_script(script, std::string(preamble) + c.line);
    // "@scene" followed by "@script" yields one section, and all items must land in it.
    ASSERT_EQ(sections.size(), 1u);
    const auto& items = sections[0].items;
    if (c.item) {
        ASSERT_EQ(items.size(), 1u) << c.line;
        EXPECT_EQ(items[0], *c.item) << c.line;
    } else {
        EXPECT_TRUE(items.empty()) << c.line;
    }
    Diagnostics warnings, errors;
    // The vectors are compared with ==, so messages must come out in exactly the listed order.
    for (const auto& w : c.warnings) warnings.push_back({w, body_line});
    for (const auto& e : c.errors) errors.push_back({e, body_line});
    EXPECT_EQ(script.warnings, warnings) << c.line;
    EXPECT_EQ(script.errors, errors) << c.line;
}

// Fills role, text and line first and then applies the optional callback; an empty std::function
// converts to false and is skipped.
item::Dialogue dialogue(std::string role, std::string text, const std::function<void(item::Dialogue&)>& set = {})
{
    item::Dialogue d;
    d.role = std::move(role);
    d.text = std::move(text);
    d.line = body_line;
    if (set) set(d);
    return d;
}

// A line's temporary parameters.
std::function<void(item::Dialogue&)> params(LineParams set)
{
    // Replaces the whole extras, so overlap and at stay at their defaults; cases that need several
    // extras set them directly.
    return [set](item::Dialogue& d) { d.extras = item::DialogueExtras{.params = set}; };
}

// set runs inside dialogue first, so a synth it assigns (see styled) is kept and only a missing
// one falls back to synth_spec; reading_override is always set, even when it equals the text.
item::Dialogue synthesised(std::string text, std::string reading, const std::function<void(item::Dialogue&)>& set = {})
{
    item::Dialogue d = dialogue("合成", std::move(text), set);
    if (!d.synth) d.synth = synth_spec;
    d.reading_override = std::move(reading);
    return d;
}

TEST(BodyLines, CountsCommentsAndSimpleCommands)
{
    // The warning quotes the command word exactly as written after "#", brackets and letter case
    // included; "#SE" is unknown even though "#se" is a command.
    const auto unknown_of = [&](std::string_view word) {
        return "不明なコマンド「#" + std::string(word) + "」です（この行は無視されます）";
    };
    // Quotes the rest of the line after the command word, so a bare "#pause" quotes an empty
    // string.
    const auto bad_pause = [](std::string_view rest) {
        return "#pause の値が正しくありません（この行は無視されます）: " + std::string(rest);
    };
    // A digits-only line becomes a Simultaneous count with leading zeros dropped;
    // 18446744073709551615 still fits, but one more or 21 digits gives no item and no message. "#"
    // followed by nothing, a space or a tab is a silent comment, but a full-width space leaves an
    // empty command name. For #pause, "-0" reads as 0, while -1, inf and an empty value are
    // rejected.
    const BodyCase cases[] = {
        {"3", item::Simultaneous{3}, {}},
        {"007", item::Simultaneous{7}, {}},
        {"18446744073709551615", item::Simultaneous{18446744073709551615u}, {}},
        {"18446744073709551616", std::nullopt, {}},
        {"123456789012345678901", std::nullopt, {}},
        {"３", std::nullopt, {}}, // full-width digits are no count: a line without colon
        {"#", std::nullopt, {}},
        {"# 見出し", std::nullopt, {}},
        {"#\tメモ", std::nullopt, {}},
        {"#\u3000メモ", std::nullopt, {unknown_of("")}},
        {"#bgm_stop 以降無音", item::BgmStop{}, {}},
        {"#bgm_start", item::BgmStart{""}, {}},
        {"#pause 1500", item::Pause{1500}, {}},
        {"#pause\u30000", item::Pause{0}, {}},
        {"#pause -0", item::Pause{0}, {}},
        {"#pause -1", std::nullopt, {bad_pause("-1")}},
        {"#pause abc", std::nullopt, {bad_pause("abc")}},
        {"#pause inf", std::nullopt, {bad_pause("inf")}},
        {"#pause", std::nullopt, {bad_pause("")}},
        {"#pause[1]", std::nullopt, {unknown_of("pause[1]")}},
        {"#paragraphs", std::nullopt, {unknown_of("paragraphs")}},
        {"#cuts", std::nullopt, {unknown_of("cuts")}},
        {"#SE bell.wav", std::nullopt, {unknown_of("SE")}},
        {"#visual_x", std::nullopt, {unknown_of("visual_x")}},
    };
    for (const auto& c : cases) check(c);
}

TEST(BodyLines, Dialogue)
{
    // This warning appears only when the line has no half-width colon; with one present later, the
    // text before it becomes an undefined role and the error gets the hint.
    const std::string full_width = "行に全角「：」が使われています。役名の区切りは半角「:」です（この行は無視されます）";
    const auto undefined = [](std::string_view role, bool hint = false) {
        return "キャスト「" + std::string(role) + "」が未定義です"
            + (hint ? "（役名の区切りが全角「：」になっていないか確認してください）" : "");
    };
    // A line without a colon is narration and is dropped silently, and the role ends at the first
    // half-width colon. An unclosed "[" id becomes part of the role, while a missing or extra ")"
    // is tolerated. Text between ")" and ":" is appended to the last value, which spoils pan.
    // Spaces are trimmed, a trailing comma is ignored, and the last duplicate key wins. Quoted
    // annotations stay literal for recorded roles.
    const BodyCase cases[] = {
        {"ト書きのような地の文", std::nullopt, {}},
        {"山田：こんにちは", std::nullopt, {full_width}},
        {"山田：こんにちは: またね", std::nullopt, {}, {undefined("山田：こんにちは", true)}},
        {":こんにちは", std::nullopt, {}, {undefined("")}},
        {"[S01-L002] :こんにちは", std::nullopt, {}, {undefined("")}},
        {"太郎(pan=x): はい", std::nullopt, {}, {undefined("太郎")}},
        {"山田: こんにちは: また", dialogue("山田", "こんにちは: また"), {}},
        {"山田:", dialogue("山田", ""), {}},
        {"[S01-L004] 山田(pan=0.3,at=L002+200,overlap=150): はい",
         dialogue("山田", "はい", [](auto& d) {
             d.id = LineId{1, 4};
             d.extras = item::DialogueExtras{150, LineRef{std::nullopt, 2, 200}, LineParams{.pan = 0.3}};
         }),
         {}},
        {"[S01-L004]山田: はい", dialogue("山田", "はい", [](auto& d) { d.id = LineId{1, 4}; }), {}},
        {"[S01-L004 山田: はい", std::nullopt, {}, {undefined("[S01-L004 山田")}},
        {"山田(pan=0.3: はい", dialogue("山田", "はい", params(LineParams{.pan = 0.3})), {}},
        {"山田(pan=0.3)): はい", dialogue("山田", "はい", params(LineParams{.pan = 0.3})), {}},
        // Text between ")" and ":" stays in the parameter text.
        {"山田(pan=0.3) x: はい", dialogue("山田", "はい"),
         {"パラメータ「pan」の値が有限の数値ではありません（このパラメータは無視されます）"}},
        {"山田(): はい", dialogue("山田", "はい"), {}},
        {"山田(pan=0.3,): はい", dialogue("山田", "はい", params(LineParams{.pan = 0.3})), {}},
        {"山田 ( volume = -0.5 , distance=2,height=1e2 ) : はい",
         dialogue("山田", "はい", params(LineParams{.distance = 2, .height = 100, .volume = -0.5})), {}},
        {"山田(pan=1,pan=2): はい", dialogue("山田", "はい", params(LineParams{.pan = 2})), {}},
        {"山田(voice=rec,overlap=0): '明日|あした'",
         dialogue("山田", "'明日|あした'", [](auto& d) { d.voice_rec = true; d.extras = item::DialogueExtras{.overlap = 0}; }), {}},
    };
    for (const auto& c : cases) check(c);
}

TEST(BodyLines, TemporaryParameterMessagesInOrder)
{
    // Messages follow the order of the parameters, and a rejected value leaves an earlier valid
    // one in place, as at=L002 survives at=x. A negative at offset is refused while "-0" after a
    // scene is accepted. Only lowercase voice=rec is accepted. style= on a recorded role, and an
    // empty style, are errors rather than warnings. pan=1e999 overflows to a non-finite value.
    const BodyCase cases[] = {
        {"山田(at=L002-200): はい", dialogue("山田", "はい"),
         {"at= の書式が正しくありません（at=L003+500 の形式。無視します）: L002-200"}},
        {"山田(at=L002,at=x): はい", dialogue("山田", "はい", [](auto& d) { d.extras = item::DialogueExtras{.at = LineRef{std::nullopt, 2, 0}}; }),
         {"at= の書式が正しくありません（at=L003+500 の形式。無視します）: x"}},
        {"山田(at=S02-L003-0): はい", dialogue("山田", "はい", [](auto& d) { d.extras = item::DialogueExtras{.at = LineRef{2, 3, 0}}; }), {}},
        {"山田(pan=left): はい", dialogue("山田", "はい"),
         {"パラメータ「pan」の値が有限の数値ではありません（このパラメータは無視されます）"}},
        {"山田(pan): はい", dialogue("山田", "はい"), {"臨時パラメータの書式が正しくありません（無視します）: pan"}},
        {"山田(overlap=-1,overlap=nan,voice=REC,speed=2): はい", dialogue("山田", "はい"),
         {"overlap= の値が正しくありません（無視します）: -1", "overlap= の値が正しくありません（無視します）: nan",
          "voice= の値が正しくありません（voice=rec のみ。無視します）: REC", "臨時パラメータ「speed」は使えません（無視します）"}},
        {"山田(style=happy,pan=1e999): はい", dialogue("山田", "はい"),
         {"パラメータ「pan」の値が有限の数値ではありません（このパラメータは無視されます）"},
         {"役「山田」は合成役ではないため、臨時パラメータ style= は使えません: happy"}},
        {"山田(style=,style=): はい", dialogue("山田", "はい"), {},
         {"style= の値が空です（話者のスタイル名を指定してください）", "style= の値が空です（話者のスタイル名を指定してください）"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(BodyLines, SynthesisedLinesAndReadings)
{
    // Returns a callback that installs a copy of synth_spec with the given style and
    // style_override set; synthesised then keeps this spec.
    const auto styled = [](std::string style) {
        return [style](item::Dialogue& d) {
            SynthSpec spec = synth_spec;
            spec.style = style;
            spec.style_override = true;
            d.synth = spec;
        };
    };
    // For 'x|y' the text keeps x and the reading gets y, split at the last bar, so 'a|b|c' gives
    // text "a|b" and reading "c". An empty side, as in '|b' or 'a|', keeps the quote literal.
    // Adjacent annotations both expand, and an unterminated one stays literal. An empty style
    // leaves the default or the previous style in place and reports an error each time.
    const BodyCase cases[] = {
        {"合成: 今日は'明日|あした'です", synthesised("今日は明日です", "今日はあしたです"), {}},
        {"合成: そのまま", synthesised("そのまま", "そのまま"), {}},
        {"合成: 'a|b|c'", synthesised("a|b", "c"), {}},
        {"合成: '|b' 'a|' ''a|b'", synthesised("'|b' 'a|' 'a", "'|b' 'a|' 'b"), {}},
        {"合成: 'x|y''p|q'", synthesised("xp", "yq"), {}},
        {"合成: 'a|b", synthesised("'a|b", "'a|b"), {}},
        {"合成(style=happy): 'a|b'", synthesised("a", "b", styled("happy")), {}},
        {"合成(style=): 'a|b'", synthesised("a", "b"), {}, {"style= の値が空です（話者のスタイル名を指定してください）"}},
        {"合成(style=x,style=): a", synthesised("a", "a", styled("x")), {},
         {"style= の値が空です（話者のスタイル名を指定してください）"}},
        {"合成(voice=rec): a", synthesised("a", "a", [](auto& d) { d.voice_rec = true; }), {}},
    };
    for (const auto& c : cases) check(c);
}

TEST(BodyLines, RolesDefinedFurtherDownAreUndefined)
{
    Script script;
    parse_script(script, "@scene\n@script\n後:はい\n@cast\n後:B\n@script\n後:はい\n");
    EXPECT_EQ(script.errors, (Diagnostics{{"キャスト「後」が未定義です", 3}}));
}

TEST(BodyLines, LongAndBrokenLinesDoNotHurt)
{
    // A 1 MB dialogue line full of annotations, and bytes that are not UTF-8.
    std::string text;
    while (text.size() < (1u << 20)) text += "'明日|あした'x";
    Script script;
    // The 1 MiB "#se" file name ends the input without a newline and must yield only the
    // missing-SE-file warning.
    auto sections = parse_script(script, std::string(preamble) + "合成: " + text + "\n#se " + std::string(1 << 20, 'a'));
    ASSERT_EQ(sections[0].items.size(), 2u);
    const auto& d = std::get<item::Dialogue>(sections[0].items[0]);
    // Every annotation was expanded: no quote remains in the text, and the reading holds only the
    // reading parts.
    EXPECT_EQ(d.text.find('\''), std::string::npos);
    EXPECT_EQ(d.reading()->find("明日"), std::string::npos);
    ASSERT_EQ(script.warnings.size(), 1u);
    EXPECT_TRUE(script.warnings[0].message.starts_with("SEファイルが見つかりません（音声に含まれません）: aaaa"));

    sections = parse_script(script, std::string(preamble) + "合成: '\xFF|\xFE'\n山\xE5: x\n#\xC0 x\n");
    ASSERT_EQ(sections[0].items.size(), 1u);
    EXPECT_EQ(std::get<item::Dialogue>(sections[0].items[0]).text, "\xFF");
    EXPECT_EQ(script.errors, (Diagnostics{{"キャスト「山\xE5」が未定義です", 8}}));
    EXPECT_EQ(script.warnings, (Diagnostics{{"不明なコマンド「#\xC0」です（この行は無視されます）", 9}}));
}

} // namespace
} // namespace qrn
