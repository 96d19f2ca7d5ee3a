#include "qrn-script/cast_table.hpp"
#include "qrn-script/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qrn {
namespace {

CastDef role(std::string name, std::string speaker)
{
    CastDef def;
    def.role = std::move(name);
    def.speaker = std::move(speaker);
    return def;
}

// A copy keeps what the table held when it was made; later definitions,
// in the table or in another copy, never show in it.
TEST(CastTable, CopiesAreIndependentValues)
{
    CastTable table;
    table.insert_or_assign("A", role("A", "one"));
    const CastTable early = table;
    table.insert_or_assign("A", role("A", "two"));
    table.insert_or_assign("B", role("B", "three"));
    CastTable branch = early;
    branch.insert_or_assign("C", role("C", "four"));

    EXPECT_EQ(early.size(), 1u);
    EXPECT_EQ(early.at("A").speaker, "one");
    EXPECT_FALSE(early.contains("B"));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("A").speaker, "two");
    EXPECT_EQ(branch.size(), 2u);
    EXPECT_EQ(branch.at("A").speaker, "one");
    EXPECT_EQ(branch.find("B"), nullptr);
    EXPECT_THROW((void)early.at("B"), std::out_of_range);

    std::map<std::string, std::string> seen;
    for (const auto& [name, def] : table) seen[name] = def.speaker;
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"A", "two"}, {"B", "three"}}));
    EXPECT_EQ(table, (CastTable{{"B", role("B", "three")}, {"A", role("A", "two")}}));
    EXPECT_NE(table, early);
    EXPECT_EQ(CastTable{}, CastTable());
}

// Many sections and many roles: each section sees every role defined before
// its end (the next @scene line, after the next @cast block here), in its
// latest definition.
TEST(CastTable, EverySectionSeesTheRolesDefinedBeforeItsEnd)
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "@cast\nR" + std::to_string(i) + ":S" + std::to_string(i) + "\n\n";
        if (i % 3 == 0) text += "R0:again" + std::to_string(i) + "\n\n";
        text += "@scene\n@script\nR" + std::to_string(i) + ": line\n";
    }
    Script script;
    const auto sections = parse_script(script, text);
    ASSERT_EQ(sections.size(), 300u);
    EXPECT_TRUE(script.errors.empty());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const CastTable& cast = sections[i].cast;
        const std::size_t last = std::min<std::size_t>(i + 1, 299); // the last role defined before the end
        ASSERT_EQ(cast.size(), last + 1) << i;
        EXPECT_EQ(cast.at("R" + std::to_string(last)).speaker, "S" + std::to_string(last));
        EXPECT_EQ(cast.at("R0").speaker, "again" + std::to_string(last / 3 * 3));
        EXPECT_FALSE(cast.contains("R" + std::to_string(last + 1)));
    }
    EXPECT_EQ(sections.back().cast, script.cast);
}

} // namespace
} // namespace qrn
