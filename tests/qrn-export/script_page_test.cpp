#include "qrn-export/script_page.hpp"

#include "qrn-script/parser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

std::string read_fixture(const std::string& name)
{
    std::ifstream in(std::string(testing::built::fixtures) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string page_of(std::string_view title, std::string_view script_text)
{
    Script script;
    return write_script_html(title, parse_script(script, script_text));
}

TEST(ScriptPage, SmallScriptMatchesTheGolden)
{
    const std::string page = page_of("台本 & <test>", read_fixture("script_page/small.txt"));
    EXPECT_EQ(page, read_fixture("script_page/small.html"));
}

TEST(ScriptPage, EmptyPage)
{
    const std::string head = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n<style>";
    const std::string page = page_of("", "@cast\nA:B\n");
    ASSERT_TRUE(page.starts_with(head));
    const std::size_t style_end = page.find("</style>");
    EXPECT_EQ(style_end - head.size(), 498u);
    EXPECT_EQ(page.substr(style_end),
              "</style>\n</head>\n<body>\n<h1></h1>\n<h2>登場人物</h2>\n<table>\n"
              "<tr><th>役名</th><th>話者名</th><th>外見描写</th></tr>\n</table>\n</body>\n</html>\n");
}

TEST(ScriptPage, Escaping)
{
    EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
    EXPECT_EQ(escape_html("台本"), "台本");
    EXPECT_EQ(escape_html(""), "");
}

} // namespace
} // namespace qrn
