/*
 * Reads whole scripts through parse_script and compares the resulting Script context and scene
 * sections. One test parses a fixture holding every item kind and checks each field, including
 * room and synthesis overrides stamped onto dialogue. The rest feed short inline texts to pin down
 * line splitting and numbering, directive matching, reuse of a context, scene-header, @pause and
 * @asset parsing, and which cast, pauses and room each section takes. WorkingFolder switches the
 * working folder for the fixture test so relative sound names resolve; line() builds an expected
 * Dialogue; parse() bundles the context with the sections.
 */
#include "qrn-script/parser.hpp"

#include "diagnostic_printer.hpp"
#include "../support/fixtures.hpp"
#include "../support/host_separator.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

using testing::read_fixture;

// Runs the test body in another working folder and comes back afterwards.
class WorkingFolder {
public:
    // The current folder is saved before the switch. The destructor restores it even when an
    // ASSERT returns early from the test body.
    explicit WorkingFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// Sets only the fields every expected dialogue has; the others stay at their defaults unless a
// test sets them afterwards.
item::Dialogue line(std::size_t number, std::optional<LineId> id, std::string role, std::string text)
{
    item::Dialogue d;
    d.line = number;
    d.id = id;
    d.role = std::move(role);
    d.text = std::move(text);
    return d;
}

TEST(ParseScript, EveryKindReadsIntoTheModel)
{
    // Relative sound names in the fixture resolve from its own folder, so only the one truly
    // missing file is warned.
    WorkingFolder here(testing::fixture_path("scripts"));
    Script script;
    const auto sections = parse_script(script, read_fixture("scripts/every_kind.txt"));
    // The sounds folder plus the host separator, as resolved names carry it.
    const std::string sounds = testing::in_folder("sounds");

    const Diagnostics warnings{
        {"@pause の「cast」に負の値は指定できません（この指定は無視されます）", 7},
        {"パラメータ「paragraph」の値が有限の数値ではありません（このパラメータは無視されます）", 8},
        {"キャストのパラメータ「language」は使えません（無視します）。使えるのは pan、distance、height、volume です", 16},
        {"キャストのパラメータ「speed」は使えません（無視します）。使えるのは pan、distance、height、volume です", 16},
        {"パラメータ「reverb_wet」の値が有限の数値ではありません（このパラメータは無視されます）", 17},
        {"不明なコマンド「#unknown」です（この行は無視されます）", 32},
        {"行に全角「：」が使われています。役名の区切りは半角「:」です（この行は無視されます）", 34},
        {"臨時パラメータ「foo」は使えません（無視します）", 35},
        {"SEファイルが見つかりません（音声に含まれません）: " + sounds + "missing.wav", 43},
    };
    const Diagnostics errors{{"キャスト「太郎」が未定義です", 33}};
    EXPECT_EQ(script.warnings, warnings);
    EXPECT_EQ(script.errors, errors);

    CastDef yamada;
    yamada.role = "山田";
    yamada.speaker = "山田太郎";
    yamada.pan = -0.3;
    yamada.height = 1.6;
    yamada.appearance = "赤い服を着ている\n背が高い";
    CastDef narrator;
    narrator.role = "ナレ";
    narrator.speaker = "ずんだもん";
    narrator.synth = SynthSpec{"voicevox", "ずんだもん", "ノーマル", "en", {{"speedScale", 1.1}}, false};
    narrator.room = {{"room_size", 0.5}};
    CastDef hanako;
    hanako.role = "花子";
    hanako.speaker = "B";
    const CastTable cast{{"山田", yamada}, {"ナレ", narrator}, {"花子", hanako}};
    EXPECT_EQ(script.cast, cast);
    EXPECT_EQ(script.assets, (std::unordered_map<std::string, std::string>{{"se_dir", "sounds"}, {"bgm_dir", "sounds"}}));
    // The context keeps the pause values in force at the end of the text, while each section keeps
    // its own.
    EXPECT_EQ(script.pause, (PauseSettings{600.0, 300.0, 1500.0}));

    ASSERT_EQ(sections.size(), 2u);
    RoomSettings room;
    room.room_size = 0.3;
    room.listener_dx = -0.5;
    EXPECT_EQ(sections[0].room, room);
    EXPECT_EQ(sections[0].pause, (PauseSettings{800.0, 300.0, 1500.0}));
    EXPECT_EQ(sections[0].cast, cast);

    auto hello = line(22, LineId{1, 1}, "山田", "こんにちは");
    hello.extras = item::DialogueExtras{.overlap = 150.0, .params = LineParams{.pan = 0.3}};
    auto tomorrow = line(24, LineId{1, 2}, "ナレ", "今日は明日です");
    SynthSpec styled = *narrator.synth;
    styled.style = "あまあま";
    styled.style_override = true;
    tomorrow.synth = styled;
    tomorrow.reading_override = std::string("今日はあしたです");
    auto yes = line(35, LineId{1, 3}, "山田", "はい");
    yes.extras = item::DialogueExtras{.at = LineRef{std::nullopt, 1, 200}};
    yes.voice_rec = true;
    auto after_memo = line(37, LineId{1, 4}, "花子", "メモの後も本文");
    // Every dialogue in the first section carries that section's room.
    for (auto* d : {&hello, &tomorrow, &yes, &after_memo}) d->room = room;

    const std::vector<ScriptItem> first{
        item::Paragraph{"出会い", 1, 20, RenderStyle::subtitle},
        item::Visual{"bg.png", 21, true, VisualKind::image},
        hello,
        item::Simultaneous{2},
        tomorrow,
        item::Pause{1500.0},
        item::Cut{2, 26},
        item::Note{"窓を開ける", 1, 27},
        item::Se{item::SeAnchor{item::SeAnchor::Edge::start, LineRef{std::nullopt, 1, 500}}, sounds + "bell.wav", -6.0, 28},
        item::BgmStart{sounds + "theme.wav"},
        item::BgmStop{},
        yes,
        after_memo,
    };
    EXPECT_EQ(sections[0].items, first);

    // The second section's header sets nothing, so its room is the default and its dialogue is
    // expected with no room stamped.
    EXPECT_EQ(sections[1].room, RoomSettings{});
    EXPECT_EQ(sections[1].pause, (PauseSettings{600.0, 300.0, 1500.0}));
    const std::vector<ScriptItem> second{
        item::Paragraph{std::nullopt, 2, 42, std::nullopt},
        item::Se{item::SeAnchor{item::SeAnchor::Edge::end, LineRef{1, 4, 0}}, sounds + "missing.wav", 0.0, 43},
        line(44, LineId{2, 1}, "山田", "次"),
    };
    EXPECT_EQ(sections[1].items, second);
}

// Parses `text` and keeps everything a case may look at.
struct Parsed {
    Script script;
    std::vector<SceneSection> sections;
};

Parsed parse(std::string_view text)
{
    Parsed out;
    out.sections = parse_script(out.script, text);
    return out;
}

TEST(ParseScript, EmptyTextsGiveNothing)
{
    // A lone byte-order mark, blank lines or empty text give no section; a bare @scene gives one
    // section with nothing in it.
    for (const std::string_view text : {"", "\xEF\xBB\xBF", "\n\n", "@scene"}) {
        const Parsed p = parse(text);
        EXPECT_TRUE(p.script.warnings.empty());
        EXPECT_TRUE(p.script.errors.empty());
        EXPECT_EQ(p.script.pause, PauseSettings{});
        EXPECT_FALSE(p.script.pending_role);
        EXPECT_EQ(p.sections.size(), text == "@scene" ? 1u : 0u);
    }
}

TEST(ParseScript, ResetsAReusedContext)
{
    Script script;
    // The first parse fills every part of the context, including an error for the undefined role
    // Z.
    parse_script(script, "@asset\nse_dir=x\n@pause\nsentence 1\n@cast\nA:B\n@scene\n@script\nZ: a\n");
    EXPECT_FALSE(script.errors.empty());
    // Parsing again with the same context must clear everything the first parse left.
    EXPECT_TRUE(parse_script(script, "").empty());
    EXPECT_TRUE(script.errors.empty());
    EXPECT_TRUE(script.cast.empty());
    EXPECT_TRUE(script.assets.empty());
    EXPECT_EQ(script.pause, PauseSettings{});
}

TEST(ParseScript, LinesAndTheirNumbers)
{
    // CRLF, a lone CR inside a line, a mark after the start, no final LF.
    const Parsed p = parse("\xEF\xBB\xBF@cast\r\nA:B\r\n\r\n@scene\r\n@script\r\nA: x\ry\r\n\xEF\xBB\xBFZ: z\r\nA: end");
    ASSERT_EQ(p.sections.size(), 1u);
    const auto& items = p.sections[0].items;
    ASSERT_EQ(items.size(), 2u);
    // The lone CR stays inside the dialogue text.
    EXPECT_EQ(std::get<item::Dialogue>(items[0]).text, "x\ry");
    EXPECT_EQ(std::get<item::Dialogue>(items[0]).line, 6u);
    EXPECT_EQ(std::get<item::Dialogue>(items[1]).line, 8u);
    EXPECT_EQ(p.script.errors, (Diagnostics{{"キャスト「\xEF\xBB\xBFZ」が未定義です", 7}}));
}

TEST(ParseScript, DirectivesMatchByPrefix)
{
    // Lines before any @scene are never body lines, even after @script.
    Parsed p = parse("@cast\nA:B\n@script\nA: 前\n@scenery room_size=1\n@casting\nC:D\n@scripts\nC: 後\n");
    ASSERT_EQ(p.sections.size(), 1u);
    // @scenery, @casting and @scripts match @scene, @cast and @script by prefix, and text after
    // the directive word is still read as parameters.
    EXPECT_EQ(p.sections[0].room.room_size, 1.0);
    ASSERT_EQ(p.sections[0].items.size(), 1u);
    // The only item comes from C, defined under @casting; the A line before any scene was not read
    // as body.
    EXPECT_EQ(std::get<item::Dialogue>(p.sections[0].items[0]).role, "C");

    // "@script:" opens a body; an unknown directive keeps the body going.
    p = parse("@cast\nA:B\n@scene\n@script:\nA: 一\n@memo\nA: 二\n@scen\nA: 三\n");
    ASSERT_EQ(p.sections.size(), 1u);
    // @memo and @scen are unknown (the latter too short to match @scene), so all three dialogue
    // lines stay in the body.
    EXPECT_EQ(p.sections[0].items.size(), 3u);

    // A line of 5 bytes is only @cast; "@scene" text before @script is free.
    p = parse("@cast\n@scene\nA:B\nA: x\n");
    // A:B comes after @scene, which ends the cast block, so no cast is defined; A: x is not a body
    // line because no @script follows.
    EXPECT_TRUE(p.script.cast.empty());
    EXPECT_TRUE(p.sections[0].items.empty());
}

TEST(ParseScript, SceneHeaderSettings)
{
    struct Case {
        std::string_view header;
        RoomSettings room;
        Diagnostics warnings;
    };
    const auto room = [](auto set) {
        RoomSettings r;
        set(r);
        return r;
    };
    // Pairs split on ASCII spaces, full-width spaces and commas, and only key=value with no spaces
    // around '=' counts. A later value for a key replaces an earlier one. Unparseable values and
    // unknown keys with finite values are ignored silently, while nan, inf, -inf and overflowing
    // values are warned for any key. A word without '=', such as the scene name, is skipped.
    const Case cases[] = {
        {"@scene 会議室 room_size=0.3,reverb_wet=0.2 listener_dx=-0.5",
         room([](RoomSettings& r) { r.room_size = 0.3; r.reverb_wet = 0.2; r.listener_dx = -0.5; }), {}},
        {"@scene room_size=abc", {}, {}},
        {"@scene room_size=inf", {}, {{"パラメータ「room_size」の値が有限の数値ではありません（このパラメータは無視されます）", 1}}},
        {"@scene\u3000room_w=6.1\u3000room_d=9,room_h=4.5 listener_dy=1 listener_z=-2 other=3",
         room([](RoomSettings& r) { r.room_w = 6.1; r.room_d = 9; r.room_h = 4.5; r.listener_dy = 1; r.listener_z = -2; }), {}},
        {"@scene room_size=1 room_size=2,,x, = ,room_size", room([](RoomSettings& r) { r.room_size = 2; }), {}},
        {"@scene room_size=1 room_size=nan foo=-inf",
         room([](RoomSettings& r) { r.room_size = 1; }),
         {{"パラメータ「room_size」の値が有限の数値ではありません（このパラメータは無視されます）", 1},
          {"パラメータ「foo」の値が有限の数値ではありません（このパラメータは無視されます）", 1}}},
        {"@scene room_size = 1", {}, {}},
        {"@scene room_size=1e400", {}, {{"パラメータ「room_size」の値が有限の数値ではありません（このパラメータは無視されます）", 1}}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.header);
        ASSERT_EQ(p.sections.size(), 1u) << c.header;
        EXPECT_EQ(p.sections[0].room, c.room) << c.header;
        EXPECT_EQ(p.script.warnings, c.warnings) << c.header;
    }
}

TEST(ParseScript, PauseLines)
{
    struct Case {
        std::string_view line;
        PauseSettings pause;
        std::vector<std::string> warnings;
    };
    // The defaults are sentence 500, cast 300 and paragraph 1500, as the one-field rows show. Key
    // and value are split by any run of ASCII or full-width spaces; '=' forms and unparseable
    // values are ignored silently. The misspelled sentens still sets sentence, and -0 is not
    // negative. An unknown key with a valid value is silent, a negative value warns for any key,
    // and non-finite values get the generic parameter message.
    const Case cases[] = {
        {"sentence 800", {800, 300, 1500}, {}},
        {"sentens 800", {800, 300, 1500}, {}},
        {"cast\u30000", {500, 0, 1500}, {}},
        {"paragraph  2000.5", {500, 300, 2000.5}, {}},
        {"sentence -0", {-0.0, 300, 1500}, {}},
        {"sentence=800", {}, {}},
        {"sentence = 800", {}, {}},
        {"sentence abc", {}, {}},
        {"foo 5", {}, {}},
        {"cast -5", {}, {"@pause の「cast」に負の値は指定できません（この指定は無視されます）"}},
        {"foo -5", {}, {"@pause の「foo」に負の値は指定できません（この指定は無視されます）"}},
        {"cast inf", {}, {"パラメータ「cast」の値が有限の数値ではありません（このパラメータは無視されます）"}},
        {"cast 1e999", {}, {"パラメータ「cast」の値が有限の数値ではありません（このパラメータは無視されます）"}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(std::string("@pause\n") + std::string(c.line));
        EXPECT_EQ(p.script.pause, c.pause) << c.line;
        Diagnostics want;
        for (const auto& w : c.warnings) want.push_back({w, 2});
        EXPECT_EQ(p.script.warnings, want) << c.line;
    }
}

TEST(ParseScript, PausesOfASectionAreThoseAtItsLastScriptLine)
{
    const Parsed p = parse("@pause\nsentence 100\n@scene\n@pause\ncast 200\n@script\n@pause\nparagraph 300\n"
                           "@script\n@pause\nsentence 400\n@scene\n");
    ASSERT_EQ(p.sections.size(), 2u);
    EXPECT_EQ(p.sections[0].pause, (PauseSettings{100, 200, 300}));
    EXPECT_EQ(p.sections[1].pause, (PauseSettings{400, 200, 300}));
}

TEST(ParseScript, AssetLines)
{
    // Each line is split at its first '=', and key and value are trimmed. A later key replaces an
    // earlier one, a line without '=' is skipped silently, and an empty key is stored as it is.
    const Parsed p = parse("@asset\nse_dir = a = b\nno equals\nbgm_dir=x\nbgm_dir= y \n=z\n");
    EXPECT_EQ(p.script.assets,
              (std::unordered_map<std::string, std::string>{{"se_dir", "a = b"}, {"bgm_dir", "y"}, {"", "z"}}));
    EXPECT_TRUE(p.script.warnings.empty());
}

TEST(ParseScript, SectionsCopyTheCastInForceAtTheirEnd)
{
    // Section 0 ends at the second @scene, so it copies A:二, defined after its body but before
    // that point. Section 1 ends with the text and copies A:三.
    const Parsed p = parse("@cast\nA:一\n@scene\n@script\nA: x\n@cast\nA:二\n@scene\n@script\nA: y\n@cast\nA:三\n");
    ASSERT_EQ(p.sections.size(), 2u);
    EXPECT_EQ(p.sections[0].cast.at("A").speaker, "二");
    EXPECT_EQ(p.sections[1].cast.at("A").speaker, "三");
}

TEST(ParseScript, RoomIsStampedOnEveryLine)
{
    // The three items include the Pause, so only the dialogues are checked for the room.
    const Parsed p = parse("@cast\nA:B\n@scene reverb_wet=0.4\n@script\nA: x\n#pause 1\nA: y\n");
    ASSERT_EQ(p.sections[0].items.size(), 3u);
    for (const auto& item : p.sections[0].items) {
        if (const auto* d = std::get_if<item::Dialogue>(&item)) {
            EXPECT_EQ(d->room->reverb_wet, 0.4);
        }
    }
}

} // namespace
} // namespace qrn
