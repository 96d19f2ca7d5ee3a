/*
 * Tests how a directive line selects a section. directive_section matches known words by prefix
 * and is case-sensitive. next_section keeps the current section for unknown directives and
 * ordinary lines. directive_length gives each word's length including the @.
 */
#include "qrn-script/directives.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(Directives, MatchedByPrefixInOrder)
{
    struct Case { std::string_view line; std::optional<Section> want; };
    // Anything that starts with a known word counts, so "@scenery" is a scene. "@scen", a
    // capitalised "@Script", a bare "@" and a word without "@" match nothing.
    const Case cases[] = {
        {"@scene", Section::scene},
        {"@scenery", Section::scene},
        {"@scene 会議室 room_size=0.3", Section::scene},
        {"@pause", Section::pause},
        {"@asset", Section::asset},
        {"@cast", Section::cast},
        {"@casting", Section::cast},
        {"@script", Section::script},
        {"@scripts", Section::script},
        {"@script:", Section::script},
        {"@script 本編", Section::script},
        {"@memo", std::nullopt},
        {"@scen", std::nullopt},
        {"@Script", std::nullopt},
        {"@", std::nullopt},
        {"script", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(directive_section(c.line), c.want) << c.line;
}

TEST(Directives, UnknownDirectiveKeepsTheSection)
{
    EXPECT_EQ(next_section(Section::script, "@memo"), Section::script);
    EXPECT_EQ(next_section(Section::script, "山田:はい"), Section::script);
    EXPECT_EQ(next_section(Section::script, "@cast"), Section::cast);
    EXPECT_EQ(next_section(Section::none, "@memo"), Section::none);
    // The lengths count the @, so "@scene" is 6 and "@script" is 7.
    EXPECT_EQ(directive_length(Section::scene), 6u);
    EXPECT_EQ(directive_length(Section::cast), 5u);
    EXPECT_EQ(directive_length(Section::script), 7u);
}

} // namespace
} // namespace qrn
