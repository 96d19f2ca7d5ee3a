#include "qrn-script/parser.hpp"

#include "diagnostic_printer.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

// role and speaker are set first, so set only adds parameters on top.
CastDef recorded(std::string role, std::string speaker, const std::function<void(CastDef&)>& set = {})
{
    CastDef def;
    def.role = std::move(role);
    def.speaker = std::move(speaker);
    if (set) set(def);
    return def;
}

// The speaker comes from spec.speaker_name so both agree; set runs before synth is assigned and
// cannot change it.
CastDef synthesised(std::string role, SynthSpec spec, const std::function<void(CastDef&)>& set = {})
{
    CastDef def = recorded(std::move(role), spec.speaker_name, set);
    def.synth = std::move(spec);
    return def;
}

std::string non_finite(std::string_view key)
{
    return "パラメータ「" + std::string(key) + "」の値が有限の数値ではありません（このパラメータは無視されます）";
}

std::string unusable(std::string_view key)
{
    return "キャストのパラメータ「" + std::string(key) + "」は使えません（無視します）。使えるのは pan、distance、height、volume です";
}

// The rejected value is quoted as a JSON string, with quote, backslash and tab escaped.
std::string not_a_number(std::string_view key, std::string_view json)
{
    return "パラメータ「" + std::string(key) + "」の値が数値ではありません（既定値を使います）: " + std::string(json);
}

TEST(CastDefinitions, OneLineEach)
{
    const std::string missing_engine =
        "キャスト定義にエンジン名がありません。合成役は「役名:話者名:style,エンジン名,...」、"
        "肉声役は「役名:話者名,パラメータ...」で書いてください（この行は無視されます）: ";
    struct Case {
        std::string line;
        std::optional<CastDef> def; // under its role; nullopt: nothing defined
        std::vector<std::string> warnings;
    };
    // The default style depends on the exact engine name: "XTTS" gets the voicevox default rather
    // than the xtts one. language=3 and a bare "x" are dropped silently, text options go into the
    // synth options, reverb_wet goes to room, and a trailing comma leaves the engine empty.
    // Recorded-role warnings come in a fixed order by key, not in line order. An empty "pan=" is
    // ignored, and nan after 0.5 keeps 0.5. A second colon makes a line synthesised even after a
    // comma.
    const Case cases[] = {
        {"A:B", recorded("A", "B"), {}},
        {"A:", recorded("A", ""), {}},
        {"A:pan=0.5", recorded("A", "", [](CastDef& d) { d.pan = 0.5; }), {}},
        {"A : B , pan=0.5,volume=0.8", recorded("A", "B", [](CastDef& d) { d.pan = 0.5; d.volume = 0.8; }), {}},
        {"A:B,distance=2,height=-1.5",
         recorded("A", "B", [](CastDef& d) { d.distance = 2; d.height = -1.5; }), {}},
        {"A:B:,voicevox", synthesised("A", {"voicevox", "B", "ノーマル", "ja", {}, false}), {}},
        {"A:B:,xtts", synthesised("A", {"xtts", "B", "default", "ja", {}, false}), {}},
        {"A:B:,XTTS", synthesised("A", {"XTTS", "B", "ノーマル", "ja", {}, false}), {}},
        {"A:B:happy,voicevox,language=en,speed=1.2",
         synthesised("A", {"voicevox", "B", "happy", "en", {{"speed", 1.2}}, false}), {}},
        {"A:B:s,aivis,language=3,x,pitch=high,room_size=big,reverb_wet=0.1,pan=0.2",
         synthesised("A", {"aivis", "B", "s", "ja", {{"pitch", std::string("high")}, {"room_size", std::string("big")}}, false},
                     [](CastDef& d) { d.room = {{"reverb_wet", 0.1}}; d.pan = 0.2; }),
         {}},
        {"A:B:s,", synthesised("A", {"", "B", "s", "ja", {}, false}), {}},
        {"A:B:happy", std::nullopt, {missing_engine + "A:B:happy"}},
        {"山田 太郎", std::nullopt, {"キャスト定義行の書式（役名:話者名,パラメータ...）になっていません（この行は無視されます）: 山田 太郎"}},
        {":B", std::nullopt, {"キャスト定義行に役名がありません（この行は無視されます）: :B"}},
        {"A:B,speed=1.2,language=en", recorded("A", "B"), {unusable("language"), unusable("speed")}},
        {"A:B,pan=left", recorded("A", "B"), {not_a_number("pan", "\"left\"")}},
        {"A:B,pan=a\"b\\c\td", recorded("A", "B"), {not_a_number("pan", "\"a\\\"b\\\\c\\td\"")}},
        {"A:B,pan=", recorded("A", "B"), {}},
        {"A:B,pan=inf", recorded("A", "B"), {non_finite("pan")}},
        {"A:B,pan=0.5,pan=nan", recorded("A", "B", [](CastDef& d) { d.pan = 0.5; }), {non_finite("pan")}},
        {"A:B,room_size=0.8", recorded("A", "B", [](CastDef& d) { d.room = {{"room_size", 0.8}}; }), {}},
        {"A:B,room_size=big", recorded("A", "B"), {unusable("room_size")}},
        {"A:B,zz=1,height=x,pan=y,distance=inf,volume=z",
         recorded("A", "B"),
         {non_finite("distance"), not_a_number("pan", "\"y\""), not_a_number("volume", "\"z\""),
          not_a_number("height", "\"x\""), unusable("zz")}},
        {"A:B,memo=a:b,c", synthesised("A", {"c", "B,memo=a", "b", "ja", {}, false}), {}},
        {"山田(若):B", recorded("山田(若)", "B"), {}},
    };
    // Each case starts from a fresh Script, and the cast map is keyed by role name.
    for (const auto& c : cases) {
        Script script;
        parse_script(script, "@cast\n" + c.line + "\n");
        Diagnostics want;
        for (const auto& w : c.warnings) want.push_back({w, 2});
        EXPECT_EQ(script.warnings, want) << c.line;
        EXPECT_TRUE(script.errors.empty()) << c.line;
        if (c.def) {
            ASSERT_EQ(script.cast.size(), 1u) << c.line;
            EXPECT_EQ(script.cast.begin()->second, *c.def) << c.line;
            EXPECT_EQ(script.cast.begin()->first, c.def->role) << c.line;
        } else {
            EXPECT_TRUE(script.cast.empty()) << c.line;
        }
    }
}

TEST(CastDefinitions, AppearanceBlocks)
{
    Script script;
    parse_script(script, "@cast\n"
                         "A:B\n"
                         "赤い服を着ている\n"
                         "時代:江戸\n"
                         "C:D,pan=1\n"
                         "\n"
                         "E:F\n"
                         "@memo\n"
                         "G:H\n"
                         "背が高い\n");
    EXPECT_EQ(script.warnings,
              (Diagnostics{{"キャスト定義行に見える行が自由記述として読み込まれました。前のキャスト定義との間に空行がないか確認してください: C:D,pan=1",
                            5}}));
    // Block lines are joined with "\n", and "時代:江戸" is taken as text because it has no comma after
    // the colon.
    EXPECT_EQ(script.cast.at("A").appearance, "赤い服を着ている\n時代:江戸\nC:D,pan=1");
    EXPECT_FALSE(script.cast.contains("C"));
    // A directive line closes the block, even an unknown one.
    EXPECT_FALSE(script.cast.at("E").appearance);
    // The unknown @memo directive closes E's block, yet G:H is still read as a definition.
    EXPECT_EQ(script.cast.at("G").appearance, "背が高い");
    // Reaching the end of input leaves no role waiting for appearance text.
    EXPECT_FALSE(script.pending_role);
}

TEST(CastDefinitions, LookAlikeRule)
{
    struct Case { std::string_view line; bool warned; };
    const Case cases[] = {
        {"C:D,pan=1", true},
        {"C:pan=1", true},
        {"C:D:s,voicevox,speed=1", true},
        {"C:D:pan=1", false},     // a second colon with no comma after it
        {"C :D,pan=1", false},    // white space before the colon
        {"C\u3000D:pan=1", false},
        {":D,pan=1", false},
        {"C:D", false},
        {"C：D,pan=1", false},    // full-width colon
    };
    for (const auto& c : cases) {
        Script script;
        // The candidate directly follows A:B, so it falls inside A's appearance block and can only
        // warn, never define.
        parse_script(script, "@cast\nA:B\n" + std::string(c.line));
        EXPECT_EQ(script.warnings.size(), c.warned ? 1u : 0u) << c.line;
    }
}

TEST(CastDefinitions, RedefinitionReplacesAppearanceToo)
{
    Script script;
    parse_script(script, "@cast\nA:B\n一行目\n\nA:C,pan=0.1\n");
    // The new definition replaces the old one whole, so A's earlier appearance text is gone.
    EXPECT_EQ(script.cast.at("A"), recorded("A", "C", [](CastDef& d) { d.pan = 0.1; }));

    // A skipped definition opens no block: the next line is a definition.
    parse_script(script, "@cast\nA:B:x\nC:D\n");
    // The skipped "A:B:x" opens no block, so C:D is read as a definition.
    EXPECT_TRUE(script.cast.contains("C"));
}

} // namespace
} // namespace qrn
