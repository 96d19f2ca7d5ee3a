// The reader and the numbering agree on which lines form a script body: every
// dialogue line the reader finds gets an ID from `number`, and the build's
// check then asks for no further numbering.
#include "qrn-script/numbering.hpp"
#include "qrn-script/parser.hpp"
#include "qrn-script/prebuild_check.hpp"

#include "diagnostic_printer.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(BodyRule, EveryLineTheReaderFindsIsNumbered)
{
    const std::string_view text = "@cast\nA:B\n"
                                  "@scene\n@scripts\n#paragraph\nA: 一\n"
                                  "@scene\n@script:\n#paragraph\nA: 二\n@memo\nA: 三\n@scen\nA: 四\n"
                                  "@scenery\n@script 本編\n#paragraph\nA: 五\n";
    Script before;
    std::size_t lines_before = 0;
    for (const auto& section : parse_script(before, text)) lines_before += section.items.size();
    ASSERT_EQ(lines_before, 8u); // three scene starts and five lines

    const auto renumbered = renumber_script(text, IdsRecord{});
    ASSERT_TRUE(renumbered.has_value());
    EXPECT_EQ(renumbered->lines, 5u);

    Script script;
    const auto sections = parse_script(script, renumbered->text);
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            if (const auto* line = std::get_if<item::Dialogue>(&item)) {
                EXPECT_TRUE(line->id) << line->text;
            }
        }
    }
    const ScriptCheck check = check_script_for_build(sections);
    EXPECT_TRUE(check.errors.empty()) << check.errors.front().message;
}

} // namespace
} // namespace qrn
