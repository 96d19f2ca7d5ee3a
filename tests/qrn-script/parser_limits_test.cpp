/*
 * Pushes values past every numeric limit, and lines of a megabyte, through every section kind, and
 * checks whether each is reported, dropped or kept whole, and on which line. Numbers just above
 * 32-bit, 64-bit or double range must be refused with the command's usual message rather than wrap
 * or overflow, while the largest values that fit are kept exactly. The second test checks that
 * huge keys, values, names and texts reach messages and the model unchanged.
 */
#include "qrn-script/parser.hpp"
#include "qrn-script/prebuild_check.hpp"

#include "diagnostic_printer.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using Diagnostics = std::vector<ScriptDiagnostic>;

TEST(ParserLimits, NumbersPastEveryLimit)
{
    const std::string text = "@cast\nA:B\n@scene room_size=1e400\n@script\n"
                             "#paragraph[S4294967296]\n"         // 5
                             "#cut[C4294967296]\n"               // 6
                             "#note[N99999999999] x\n"           // 7
                             "[S4294967296-L1] A: x\n"           // 8
                             "A(at=L4294967296,overlap=1e400,pan=-1e309): x\n" // 9
                             "A(at=L1+4294967296): x\n"          // 10
                             "#pause 1e400\n"                    // 11
                             "#se a.wav gain=1e400 at=S1-L99999999999\n" // 12
                             "99999999999999999999\n"            // 13
                             "18446744073709551615\n"            // 14
                             "[S4294967295-L4294967295] A: x\n"; // 15
    Script script;
    const auto sections = parse_script(script, text);
    const Diagnostics warnings{
        {"パラメータ「room_size」の値が有限の数値ではありません（このパラメータは無視されます）", 3},
        {"#paragraph のシーン番号の書式が正しくありません（[S02] の形式。この行は無視されます）: [S4294967296]", 5},
        {"at= の書式が正しくありません（at=L003+500 の形式。無視します）: L4294967296", 9},
        {"overlap= の値が正しくありません（無視します）: 1e400", 9},
        {"パラメータ「pan」の値が有限の数値ではありません（このパラメータは無視されます）", 9},
        {"at= の書式が正しくありません（at=L003+500 の形式。無視します）: L1+4294967296", 10},
        {"#pause の値が正しくありません（この行は無視されます）: 1e400", 11},
        {"#se の at= の書式が正しくありません（無視します）: S1-L99999999999", 12},
        {"#se の gain= の値が正しくありません（無視します）: 1e400", 12},
        {"SEファイルが見つかりません（音声に含まれません）: a.wav", 12},
    };
    const Diagnostics errors{
        {"#cut の番号の書式が正しくありません([C02] の形式): [C4294967296]", 6},
        {"#note の番号の書式が正しくありません([N02] の形式): [N99999999999]", 7},
        {"キャスト「[S4294967296-L1] A」が未定義です", 8},
    };
    EXPECT_EQ(script.warnings, warnings);
    EXPECT_EQ(script.errors, errors);
    ASSERT_EQ(sections.size(), 1u);
    const auto& items = sections[0].items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<item::Simultaneous>(items[3]).count, 18446744073709551615u);
    const auto& last = std::get<item::Dialogue>(items[4]);
    // The largest 32-bit scene and line numbers are kept exactly in the ID.
    EXPECT_EQ(last.id, (LineId{4294967295u, 4294967295u}));
    // The check still runs over such values.
    EXPECT_FALSE(check_script_for_build(sections).errors.empty());
}

TEST(ParserLimits, MegabyteLinesInEverySection)
{
    // big is 1 MiB (1u << 20) of x; big_space is 512 KiB of ASCII spaces ending in one full-width
    // space.
    const std::string big(1u << 20, 'x');
    const std::string big_space = std::string(1u << 19, ' ') + "\u3000";
    const std::string text = "@cast\n" + big + "\n"                          // 2: no colon
                             + "A:B," + big + "=1\n\n"                       // 3: an unusable parameter
                             + "@pause\n" + big + " 1\n"                      // 6
                             + "@asset\nse_dir=" + big + "\n"                 // 8
                             + "@scene " + big + "=inf\n"                     // 9
                             + "@script" + big_space + "\n"                   // 10
                             + "#" + big + "\n"                               // 11
                             + "A(" + big + "): " + big + "\n"                // 12
                             + "#paragraph " + big + "]\n";                   // 13
    Script script;
    const auto sections = parse_script(script, text);
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(script.warnings.size(), 6u);
    EXPECT_EQ(script.warnings[0].message,
              "キャスト定義行の書式（役名:話者名,パラメータ...）になっていません（この行は無視されます）: " + big);
    EXPECT_EQ(script.warnings[1].message,
              "キャストのパラメータ「" + big + "」は使えません（無視します）。使えるのは pan、distance、height、volume です");
    EXPECT_EQ(script.warnings[2],
              (ScriptDiagnostic{"パラメータ「" + big + "」の値が有限の数値ではありません（このパラメータは無視されます）", 9}));
    EXPECT_EQ(script.warnings[3], (ScriptDiagnostic{"不明なコマンド「#" + big + "」です（この行は無視されます）", 11}));
    EXPECT_EQ(script.warnings[4],
              (ScriptDiagnostic{"臨時パラメータの書式が正しくありません（無視します）: " + big, 12}));
    EXPECT_EQ(script.warnings[5].line, 13u);
    // The asset value is stored whole, not cut.
    EXPECT_EQ(script.assets.at("se_dir"), big);
    ASSERT_EQ(sections[0].items.size(), 2u);
    EXPECT_EQ(std::get<item::Dialogue>(sections[0].items[0]).text, big);
}

} // namespace
} // namespace qrn
