/*
 * Parses one command line at a time inside a minimal scene body and compares the single resulting
 * item, or its absence, with every warning and error. The check helper puts optional setup text
 * and an "@scene"/"@script" header before the command. It counts the header's line breaks to learn
 * which line the command is on, and expects every diagnostic on that line, in the parser's own
 * order. Table-driven tests cover #paragraph, #cut, #note and #visual. The SoundFiles fixture
 * builds a temporary folder of sound files and makes it the working folder, so relative names in
 * #se and #bgm_start resolve against it, and the missing-file warnings depend on what it holds.
 */
#include "qrn-script/parser.hpp"

#include "../support/host_separator.hpp"
#include "../support/temp_dir.hpp"
#include "diagnostic_printer.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

// One table row: the command text, the single item it should yield (nullopt when it should yield
// none), and the warning and error messages expected on its line. errors defaults to empty, so
// most rows list only warnings.
struct CommandCase {
    std::string line;
    std::optional<ScriptItem> item;
    std::vector<std::string> warnings;
    std::vector<std::string> errors = {};
};

// Reads `line` as the only body line of a section (line 3).
void check(const CommandCase& c, std::string_view before = "")
{
    Script script;
    // Setup text such as an @asset block goes ahead of the header, so it is in force when the
    // command is read.
    const std::string prefix = std::string(before) + "@scene\n@script\n";
    const std::size_t number = 1 + static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
    const auto sections = parse_script(script, prefix + c.line);
    // The prefix opens exactly one scene, so any other section count means the header itself was
    // misread.
    ASSERT_EQ(sections.size(), 1u);
    if (c.item) {
        ASSERT_EQ(sections[0].items.size(), 1u) << c.line;
        // The streamed text names the failing row, since all rows run inside one test.
        EXPECT_EQ(sections[0].items[0], *c.item) << c.line;
    } else {
        EXPECT_TRUE(sections[0].items.empty()) << c.line;
    }
    Diagnostics warnings, errors;
    // Diagnostics compare as message plus line, so each expected message is paired with the
    // command's line.
    for (const auto& w : c.warnings) warnings.push_back({w, number});
    for (const auto& e : c.errors) errors.push_back({e, number});
    EXPECT_EQ(script.warnings, warnings) << c.line;
    EXPECT_EQ(script.errors, errors) << c.line;
}

// Equals the number check() computes when no setup text is given.
constexpr std::size_t at = 3; // the line number of the command in check()

TEST(Commands, Paragraph)
{
    const auto bad_tag = [](std::string_view tag) {
        return "#paragraph のシーン番号の書式が正しくありません（[S02] の形式。この行は無視されます）: " + std::string(tag);
    };
    const auto bad_style = [](std::string_view word) {
        return "#paragraph の style= には bubble か subtitle を指定してください: " + std::string(word);
    };
    const std::string bracket = "#paragraph の名称に「]」は使えません（名称なしとして扱います）: ";
    const std::string unsafe = "#paragraph の名称にファイル名として使えない文字が含まれます（素材の自動検索が失敗します）: ";
    using P = item::Paragraph;
    // The scene tag must touch the command and be an upper-case S with digits, leading zero
    // optional, up to 4294967295 (UINT32_MAX). One more than that, a lower-case s, an empty or
    // unclosed tag, or text glued after the tag drops the line with a warning. A space before the
    // tag makes it part of the name, and any name holding ']' falls back to no name with a
    // warning. style= is taken only as the last word and only as lower-case bubble or subtitle;
    // another value is an error, but the item stays. Full-width spaces separate words as ASCII
    // ones do.
    const CommandCase cases[] = {
        {"#paragraph", P{std::nullopt, std::nullopt, at, std::nullopt}, {}},
        {"#paragraph[S02] 出会い style=subtitle", P{"出会い", 2, at, RenderStyle::subtitle}, {}},
        {"#paragraph style=bubble", P{std::nullopt, std::nullopt, at, RenderStyle::bubble}, {}},
        {"#paragraph[S2]", P{std::nullopt, 2, at, std::nullopt}, {}},
        {"#paragraph[S4294967295]", P{std::nullopt, 4294967295u, at, std::nullopt}, {}},
        {"#paragraph[S4294967296]", std::nullopt, {bad_tag("[S4294967296]")}},
        {"#paragraph [S02]", P{std::nullopt, std::nullopt, at, std::nullopt}, {bracket + "[S02]"}},
        {"#paragraph[S02]出会い", std::nullopt, {bad_tag("[S02]出会い")}},
        {"#paragraph[s02]", std::nullopt, {bad_tag("[s02]")}},
        {"#paragraph[]", std::nullopt, {bad_tag("[]")}},
        {"#paragraph[", std::nullopt, {bad_tag("[")}},
        {"#paragraph[S02] a style=Bubble", P{"a", 2, at, std::nullopt}, {}, {bad_style("style=Bubble")}},
        {"#paragraph style=", P{std::nullopt, std::nullopt, at, std::nullopt}, {}, {bad_style("style=")}},
        {"#paragraph style=bubble 夜", P{"style=bubble 夜", std::nullopt, at, std::nullopt}, {}},
        {"#paragraph 朝\u3000\u3000style=subtitle", P{"朝", std::nullopt, at, RenderStyle::subtitle}, {}},
        {"#paragraph[S02] 春/夏:秋", P{"春/夏:秋", 2, at, std::nullopt}, {unsafe + "春/夏:秋"}},
        {"#paragraph a]b\"c style=x", P{std::nullopt, std::nullopt, at, std::nullopt}, {bracket + "a]b\"c"},
         {bad_style("style=x")}},
    };
    for (const auto& c : cases) check(c);
    // Each of these characters alone draws the file-name character warning, yet the item keeps the
    // name unchanged.
    for (const char* unsafe_name : {"a\\b", "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b"}) {
        check({std::string("#paragraph ") + unsafe_name, P{unsafe_name, std::nullopt, at, std::nullopt},
               {unsafe + unsafe_name}});
    }
}

TEST(Commands, CutAndNote)
{
    // Builds the number-format error shared by both commands; the command is passed with its
    // trailing space.
    const auto bad = [](std::string_view command, std::string_view letter, std::string_view tag) {
        return std::string(command) + "の番号の書式が正しくありません([" + std::string(letter) + "02] の形式): "
            + std::string(tag);
    };
    const std::string reserved_cut = "#cut の番号は C02 から始まります(C01 はシーンの頭の予約です): ";
    using C = item::Cut;
    using N = item::Note;
    // Unlike #paragraph, a bad #cut or #note number is an error and the line yields no item. C00,
    // C01 and C1 are all refused as reserved, while #note accepts N01 and refuses N00. #cut takes
    // nothing after its tag, not even a tag set off by a space. #note needs body text, and a tag
    // alone or only full-width spaces count as none.
    const CommandCase cases[] = {
        {"#cut", C{std::nullopt, at}, {}},
        {"#cut[C02]", C{2, at}, {}},
        {"#cut[C2]", C{2, at}, {}},
        {"#cut[C4294967295]", C{4294967295u, at}, {}},
        {"#cut[C4294967296]", std::nullopt, {}, {bad("#cut ", "C", "[C4294967296]")}},
        {"#cut[C01]", std::nullopt, {}, {reserved_cut + "[C01]"}},
        {"#cut[C1]", std::nullopt, {}, {reserved_cut + "[C1]"}},
        {"#cut[C00]", std::nullopt, {}, {reserved_cut + "[C00]"}},
        {"#cut[C02] x", std::nullopt, {}, {"#cut の後ろには何も書けません: x"}},
        {"#cut [C02]", std::nullopt, {}, {"#cut の後ろには何も書けません: [C02]"}},
        {"#cut[C02]x", std::nullopt, {}, {bad("#cut ", "C", "[C02]x")}},
        {"#cut[N02]", std::nullopt, {}, {bad("#cut ", "C", "[N02]")}},
        {"#note 夜", N{"夜", std::nullopt, at}, {}},
        {"#note[N01] 窓を開ける", N{"窓を開ける", 1, at}, {}},
        {"#note[N4294967296] x", std::nullopt, {}, {bad("#note ", "N", "[N4294967296]")}},
        {"#note[N00] 夜", std::nullopt, {}, {"#note の番号は N01 から始まります: [N00]"}},
        {"#note[N1]", std::nullopt, {}, {"#note の本文がありません"}},
        {"#note", std::nullopt, {}, {"#note の本文がありません"}},
        {"#note\u3000\u3000", std::nullopt, {}, {"#note の本文がありません"}},
        {"#note[x] 夜", std::nullopt, {}, {bad("#note ", "N", "[x]")}},
    };
    for (const auto& c : cases) check(c);
}

TEST(Commands, Visual)
{
    const auto bad_mark = [](std::string_view mark) {
        return "#visual の印「" + std::string(mark) + "」は使えません(image・video・loop)";
    };
    const std::string both = "#visual に image と video の両方は書けません";
    using V = item::Visual;
    // Marks are read only from a closed parenthesis group at the start, split on ASCII spaces and
    // tabs, and repeats collapse. Empty parentheses, commas, a missing ')', a non-ASCII word or a
    // full-width space inside leave the whole text, group included, as the name with no marks. An
    // unknown ASCII word such as Image or x1 is an error that drops the line, and so is image
    // together with video. The last two rows show that the one reported is the first met from the
    // left. With no name, the text is empty rather than absent.
    const CommandCase cases[] = {
        {"#visual", V{"", at, false, std::nullopt}, {}},
        {"#visual 夕焼けの海", V{"夕焼けの海", at, false, std::nullopt}, {}},
        {"#visual (image loop) bg.png", V{"bg.png", at, true, VisualKind::image}, {}},
        {"#visual (loop)", V{"", at, true, std::nullopt}, {}},
        {"#visual ( video\tvideo  )  海 ", V{"海", at, false, VisualKind::video}, {}},
        {"#visual (image image) a", V{"a", at, false, VisualKind::image}, {}},
        {"#visual (image, loop) a.png", V{"(image, loop) a.png", at, false, std::nullopt}, {}},
        {"#visual (image loop a.png", V{"(image loop a.png", at, false, std::nullopt}, {}},
        {"#visual () a", V{"() a", at, false, std::nullopt}, {}},
        {"#visual (  ) a", V{"(  ) a", at, false, std::nullopt}, {}},
        {"#visual (画像) a", V{"(画像) a", at, false, std::nullopt}, {}},
        {"#visual (image\u3000loop) a", V{"(image\u3000loop) a", at, false, std::nullopt}, {}},
        {"#visual (Image) a.png", std::nullopt, {}, {bad_mark("Image")}},
        {"#visual (image video)", std::nullopt, {}, {both}},
        {"#visual (x1 video image)", std::nullopt, {}, {bad_mark("x1")}},
        {"#visual (video image x1)", std::nullopt, {}, {both}},
    };
    for (const auto& c : cases) check(c);
}

// Gives each test a fresh temporary folder holding se/bell.wav, se/my bell.wav, top.wav and a
// directory named se/folder.wav, and runs the test with that folder as the working folder.
class SoundFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A directory with a sound-file name, so the lookup can be shown to need a regular file.
        std::filesystem::create_directories(folder_ / "se" / "folder.wav");
        qrn::testing::write_file(folder_ / "se" / "bell.wav", "x");
        qrn::testing::write_file(folder_ / "se" / "my bell.wav", "x");
        qrn::testing::write_file(folder_ / "top.wav", "x");
        // Saved before switching, so TearDown can return to it.
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    // Runs before folder_ is destroyed, so the working folder leaves the temporary folder before
    // that folder is removed.
    void TearDown() override { std::filesystem::current_path(saved_); }

    qrn::testing::TempDir folder_;
    std::filesystem::path saved_;
};

// Expected text of the missing-file warning. label is the kind shown in the message (SE or BGM),
// and path is the name after resolution.
std::string missing(std::string_view label, std::string_view path)
{
    return std::string(label) + "ファイルが見つかりません（音声に含まれません）: " + std::string(path);
}

TEST_F(SoundFiles, SeOptions)
{
    // Builds the expected anchor from its edge, optional scene, line and offset.
    const auto anchor = [](item::SeAnchor::Edge edge, std::optional<std::uint32_t> scene, std::uint32_t line,
                           std::int64_t offset) { return item::SeAnchor{edge, LineRef{scene, line, offset}}; };
    constexpr auto start = item::SeAnchor::Edge::start;
    constexpr auto end = item::SeAnchor::Edge::end;
    const std::string two = "#se の at= と end= は同時に指定できません（先に書いた指定を使います）";
    const std::string no_name = "#se にファイル名がありません（この行は無視されます）";
    const std::string assets = "@asset\nse_dir=se\n";
    using S = item::Se;
    // The se folder followed by the host's separator, as a relative name joined to se_dir carries
    // it.
    const std::string se = qrn::testing::in_folder("se");
    // Options are peeled off from the right end of the line. The first word that is not an option
    // ends them, and everything before it, with space runs collapsed to one, is the file name. So
    // an option or unknown key written before the name becomes part of it. Right-to-left reading
    // also shows in the order of the gain=x at=y warnings. A repeated gain= keeps the one written
    // first, silently; at= with end=, or two end=, keep the first and warn. Bad or empty values
    // are warned, consumed, and leave gain 0 or no anchor.
    const CommandCase cases[] = {
        {"#se bell.wav at=L003+500 gain=-6", S{anchor(start, std::nullopt, 3, 500), se + "bell.wav", -6, 5}, {}},
        {"#se bell.wav end=S01-L002 at=L003", S{anchor(end, 1, 2, 0), se + "bell.wav", 0, 5}, {two}},
        {"#se bell.wav gain=1 gain=2", S{std::nullopt, se + "bell.wav", 1, 5}, {}},
        {"#se bell.wav end=L1-20", S{anchor(end, std::nullopt, 1, -20), se + "bell.wav", 0, 5}, {}},
        {"#se gain=3", std::nullopt, {no_name}},
        {"#se gain=x at=y", std::nullopt,
         {"#se の at= の書式が正しくありません（無視します）: y", "#se の gain= の値が正しくありません（無視します）: x", no_name}},
        {"#se", std::nullopt, {no_name}},
        {"#se my  bell.wav", S{std::nullopt, se + "my bell.wav", 0, 5}, {}},
        {"#se bell.wav gain=inf", S{std::nullopt, se + "bell.wav", 0, 5},
         {"#se の gain= の値が正しくありません（無視します）: inf"}},
        {"#se bell.wav vol=3", S{std::nullopt, se + "bell.wav vol=3", 0, 5}, {missing("SE", se + "bell.wav vol=3")}},
        {"#se x=1.wav", S{std::nullopt, se + "x=1.wav", 0, 5}, {missing("SE", se + "x=1.wav")}},
        {"#se gain=1 bell.wav", S{std::nullopt, se + "gain=1 bell.wav", 0, 5}, {missing("SE", se + "gain=1 bell.wav")}},
        {"#se bell.wav at=", S{std::nullopt, se + "bell.wav", 0, 5}, {"#se の at= の書式が正しくありません（無視します）: "}},
        {"#se bell.wav end=L1 end=L2", S{anchor(end, std::nullopt, 1, 0), se + "bell.wav", 0, 5}, {two}},
    };
    // Each row runs with se_dir=se in force.
    for (const auto& c : cases) check(c, assets);
}

TEST_F(SoundFiles, ResolvedByTheHostsRules)
{
    // An absolute path to top.wav in UTF-8, as script text would carry it.
    const std::string abs_top = path_to_utf8(folder_ / "top.wav");
    // assets holds extra @asset lines; file is the name the item should carry after resolution;
    // found says that no missing-file warning is expected.
    struct Case {
        std::string assets;
        std::string line;
        std::string file;
        bool found;
    };
    const std::string in_se = qrn::testing::in_folder("se");
    // Without a folder setting, the name is kept as written. se_dir is joined with the host
    // separator unless it already ends in one, .. is kept rather than folded, and an absolute name
    // replaces the folder. An empty se_dir counts as none. #se reads only se_dir, and #bgm_start
    // reads only bgm_dir. Outer spaces are trimmed, and inner runs, a full-width space included,
    // become one ASCII space. The platform branches show each host's own separator and drive
    // rules.
    const Case cases[] = {
        {"", "#se top.wav", "top.wav", true},
        {"", "#se se/bell.wav", "se/bell.wav", true},
        {"se_dir=se\n", "#se bell.wav", in_se + "bell.wav", true},
        {"se_dir=se/\n", "#se bell.wav", "se/bell.wav", true},
        {"se_dir=se\n", "#se folder.wav", in_se + "folder.wav", false}, // a folder is no file
        {"se_dir=se\n", "#se " + abs_top, abs_top, true},            // an absolute name replaces the folder
        {"se_dir=se\n", "#se ../top.wav", in_se + "../top.wav", true},
        {"se_dir=\n", "#se top.wav", "top.wav", true},
        {"bgm_dir=se\n", "#se top.wav", "top.wav", true}, // #se reads only se_dir
        {"bgm_dir=se\n", "#bgm_start bell.wav", in_se + "bell.wav", true},
        {"se_dir=se\n", "#bgm_start bell.wav", "bell.wav", false},
        {"bgm_dir=se\n", "#bgm_start   my bell.wav ", in_se + "my bell.wav", true},
        {"", "#se a\u3000b", "a b", false},
#ifdef _WIN32
        {"se_dir=se\n", "#se sub\\bell.wav", "se\\sub\\bell.wav", false},
        {"se_dir=C:\\se\n", "#se bell.wav", "C:\\se\\bell.wav", false},
        // A root without a drive keeps only the folder's drive; a drive with
        // a root replaces the folder, and so does another drive.
        {"se_dir=C:\\se\n", "#se \\bell.wav", "C:\\bell.wav", false},
        {"se_dir=C:\\se\n", "#se D:\\bell.wav", "D:\\bell.wav", false},
        {"se_dir=C:\\se\n", "#se D:bell.wav", "D:bell.wav", false},
#else
        {"se_dir=se\n", "#se se\\bell.wav", "se/se\\bell.wav", false}, // no separator here
        {"se_dir=C:\\se\n", "#se bell.wav", "C:\\se/bell.wav", false},
#endif
    };
    for (const auto& c : cases) {
        Script script;
        // The @asset block goes first so its folders apply to the command at the end.
        const auto sections = parse_script(script, "@asset\n" + c.assets + "@scene\n@script\n" + c.line);
        ASSERT_EQ(sections[0].items.size(), 1u) << c.line;
        const auto& item = sections[0].items[0];
        // Rows use only #se or #bgm_start, so the item is one of those two kinds.
        const bool se = std::holds_alternative<item::Se>(item);
        EXPECT_EQ(se ? std::get<item::Se>(item).file : std::get<item::BgmStart>(item).file, c.file) << c.line;
        if (c.found) {
            EXPECT_TRUE(script.warnings.empty()) << c.line;
        } else {
            ASSERT_EQ(script.warnings.size(), 1u) << c.line;
            // The label in the expected message follows the item's kind.
            EXPECT_EQ(script.warnings[0].message, missing(se ? "SE" : "BGM", c.file)) << c.line;
        }
    }
}

TEST_F(SoundFiles, DirectCallsAndOddNames)
{
    Script script;
    // An empty name resolves to empty and warns nothing; 9 is the line any warning would carry.
    EXPECT_EQ(resolve_sound_file(script, "se_dir", "SE", "", 9), "");
    EXPECT_TRUE(script.warnings.empty());
    // A NUL byte would cut the name short at the system call: it names nothing.
    const std::string with_nul("top.wav\0x", 9);
    EXPECT_EQ(resolve_sound_file(script, "se_dir", "SE", with_nul, 9), with_nul);
    // The name comes back unchanged and is reported missing on the given line, even though the
    // part before the NUL names a file that exists.
    EXPECT_EQ(script.warnings, (Diagnostics{{missing("SE", with_nul), 9}}));
}

} // namespace
} // namespace qrn
