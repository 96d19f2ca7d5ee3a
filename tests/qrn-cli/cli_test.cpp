#include "qrn-cli/cli.hpp"

#include <gtest/gtest.h>

#include "qrn-base/paths.hpp"

namespace qrn {
namespace {

Cli parsed(const std::vector<std::string>& args)
{
    auto result = parse_cli(args);
    if (auto* exit = std::get_if<CliExit>(&result)) ADD_FAILURE() << exit->err;
    return std::get<Cli>(result);
}

TEST(Cli, NumberTakesThePathExactlyAsTyped)
{
    const auto cli = parsed({"number", "台本 フォルダ/第1話 台本.txt"});
    EXPECT_EQ(path_to_utf8(std::get<Cli::Number>(cli.command).script), "台本 フォルダ/第1話 台本.txt");
}

// Paths that begin with a slash are paths on every system, never options
// written the Windows way ("/config"), also as the value of an option.
TEST(Cli, PathsThatBeginWithASlashAreNoOptions)
{
    for (const std::string path : {"/台本.txt", "//server/share/台本.txt", "/config", "/?"}) {
        const auto build = std::get<Cli::Build>(parsed({"build", path, "--config", path}).command);
        EXPECT_EQ(path_to_utf8(build.script), path);
        EXPECT_EQ(path_to_utf8(*build.config), path);
        const auto prompts = std::get<Cli::Prompts>(parsed({"prompts", path}).command);
        EXPECT_EQ(path_to_utf8(prompts.script), path);
    }
}

TEST(Cli, BuildWithEveryOptionAndWithNone)
{
    const auto all = std::get<Cli::Build>(parsed({"build", "s.txt", "--voice-dir", "v", "--config=c.toml", "--no-cache"}).command);
    EXPECT_EQ(all.script, "s.txt");
    EXPECT_EQ(all.voice_dir, std::filesystem::path("v"));
    EXPECT_EQ(all.config, std::filesystem::path("c.toml"));
    EXPECT_TRUE(all.no_cache);

    // Options may stand before the script too.
    const auto none = std::get<Cli::Build>(parsed({"build", "--no-cache", "s.txt"}).command);
    EXPECT_EQ(none.script, "s.txt");
    EXPECT_FALSE(none.voice_dir);
    EXPECT_FALSE(none.config);

    const auto bare = std::get<Cli::Build>(parsed({"build", "s.txt"}).command);
    EXPECT_FALSE(bare.no_cache);
}

TEST(Cli, BubblesPortsAtTheEdges)
{
    const struct {
        std::vector<std::string> args;
        std::optional<std::uint16_t> port;
        bool no_open;
    } cases[] = {
        {{"bubbles", "s"}, std::nullopt, false},
        {{"bubbles", "s", "--port", "0"}, 0, false},
        {{"bubbles", "s", "--port=65535", "--no-open"}, 65535, true},
        {{"bubbles", "s", "--port", "+8080"}, 8080, false},
        {{"bubbles", "s", "--port", "00080"}, 80, false},
    };
    for (const auto& c : cases) {
        const auto bubbles = std::get<Cli::Bubbles>(parsed(c.args).command);
        EXPECT_EQ(bubbles.port, c.port) << c.args.back();
        EXPECT_EQ(bubbles.no_open, c.no_open) << c.args.back();
        EXPECT_FALSE(bubbles.config);
    }
}

TEST(Cli, RenderAndPrompts)
{
    const auto render = std::get<Cli::Render>(parsed({"render", "s", "--config", "c"}).command);
    EXPECT_EQ(render.config, std::filesystem::path("c"));
    const auto prompts = std::get<Cli::Prompts>(parsed({"prompts", "s"}).command);
    EXPECT_EQ(prompts.script, "s");
    EXPECT_FALSE(prompts.config);
}

TEST(Cli, BadPortsAreParseErrors)
{
    for (const char* port : {"70000", "65536", "-1", "abc", "0x10", "", "1.5", " 80"}) {
        auto result = parse_cli({"bubbles", "s", "--port", port});
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << port;
        EXPECT_EQ(std::get<CliExit>(result).code, 2) << port;
    }
}

// Arguments nobody expects are named in the order they were typed.
TEST(Cli, UnexpectedArgumentsInTheirOrder)
{
    const struct {
        std::vector<std::string> args;
        std::string first_line;
    } cases[] = {
        {{"prompts", "a", "b", "c"}, "error: The following arguments were not expected: b c\n"},
        {{"number", "a", "b", "c", "d"}, "error: The following arguments were not expected: b c d\n"},
        {{"number", "a", "b"}, "error: The following argument was not expected: b\n"},
    };
    for (const auto& c : cases) {
        const auto result = parse_cli(c.args);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result));
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.code, 2);
        EXPECT_TRUE(exit.err.starts_with(c.first_line)) << exit.err;
        EXPECT_NE(exit.err.find("Usage: quorvane " + c.args[0]), std::string::npos) << exit.err;
    }
}

TEST(Cli, ConversionErrorCarriesTheUsage)
{
    const CliExit exit = format_cli_error("something is missing");
    EXPECT_EQ(exit.code, 2);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_NE(exit.err.find("something is missing"), std::string::npos);
    EXPECT_NE(exit.err.find("Usage: quorvane"), std::string::npos);
}

} // namespace
} // namespace qrn
