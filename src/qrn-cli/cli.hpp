#pragma once
// The command line: its definition, the parsed `Cli` value and the program's
// entry, which hands the process exit code of the chosen subcommand back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
class Error;
} // namespace CLI

namespace qrn {

inline constexpr const char* PROGRAM_NAME = "quorvane";
inline constexpr const char* PROGRAM_VERSION = "0.2.21";

// The parsed command line: exactly one subcommand with its arguments, paths
// exactly as typed.
struct Cli {
    struct Number {
        std::filesystem::path script;
    };
    struct Build {
        std::filesystem::path script;
        std::optional<std::filesystem::path> voice_dir;
        std::optional<std::filesystem::path> config;
        bool no_cache = false;
    };
    struct Render {
        std::filesystem::path script;
        std::optional<std::filesystem::path> config;
    };
    struct Bubbles {
        std::filesystem::path script;
        std::optional<std::filesystem::path> config;
        std::optional<std::uint16_t> port;
        bool no_open = false;
    };
    struct Prompts {
        std::filesystem::path script;
        std::optional<std::filesystem::path> config;
    };

    std::variant<Number, Build, Render, Bubbles, Prompts> command;
};

// The command-line definition.
std::unique_ptr<CLI::App> cli_command();

// What the parser says when it ends the process itself: help, version or an
// error, with the text for each stream and the exit code.
struct CliExit {
    int code;
    std::string out;
    std::string err;
};

// Matches the arguments (without the program's own path) against the
// definition.
std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args);
// A conversion error, worded against a fresh definition with its usage.
CliExit format_cli_error(const std::string& message);

// Calls the subcommand's entry and returns its exit code.
int run_cli(const Cli& cli);
// The program: parse, run, exit code; `args` without the program's own path.
int cli_main(const std::vector<std::string>& args);

} // namespace qrn
