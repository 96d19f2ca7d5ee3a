#include "qrn-cli/cli.hpp"

#include <array>
#include <new>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/console.hpp"
#include "platform/stop_request.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/subcommands.hpp"

namespace qrn {
namespace {

constexpr const char* SCRIPT_ARG = "SCRIPT";
constexpr const char* HELP_TOPIC_ARG = "SUBCOMMAND";
constexpr std::array<std::string_view, 2> VALUELESS_FLAGS = {"--no-cache", "--no-open"};

// A port as a decimal number from 0 to 65535; a single leading "+" is allowed.
std::optional<std::uint16_t> parse_port(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

void add_script(CLI::App& sub) { sub.add_option(SCRIPT_ARG)->required()->type_name(""); }

void add_path_option(CLI::App& sub, const char* name, const char* value_name, const std::string& help)
{
    sub.add_option(name, help)->type_name(value_name);
}

void add_flag(CLI::App& sub, const char* name, const std::string& help)
{
    sub.add_flag(name, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw)->disable_flag_override();
}

void add_config(CLI::App& sub) { add_path_option(sub, "--config", "CONFIG", "設定ファイル(省略時は同梱の既定設定)"); }

// The usage of the subcommand met so far, else of the program.
std::string usage_of(const CLI::App& app, const CLI::App* sub)
{
    if (sub == nullptr) return CLI::Formatter().make_usage(&app, PROGRAM_NAME);
    return CLI::Formatter().make_usage(sub, fmt::format("{} {}", PROGRAM_NAME, sub->get_name()));
}

CliExit parse_error(const CLI::App& app, const CLI::App* sub, const std::string& message)
{
    return CliExit{2, "", fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message, usage_of(app, sub))};
}

CliExit parse_error(const CLI::App& app, const std::string& message)
{
    const auto subs = app.get_subcommands();
    return parse_error(app, subs.empty() ? nullptr : subs.front(), message);
}

// Flags take no value; the parser would let "--no-cache=true" through.
std::optional<std::string> flag_given_a_value(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--") break;
        for (std::string_view flag : VALUELESS_FLAGS) {
            if (arg.size() > flag.size() && arg.starts_with(flag) && arg[flag.size()] == '=')
                return fmt::format("unexpected value '{}' for '{}': the flag takes no value", arg.substr(flag.size() + 1),
                                   flag);
        }
    }
    return std::nullopt;
}

// The parser's words for arguments it did not expect, naming them in the
// order they were typed (its own message, made from the reversed arguments
// it was given, lists them last first).
std::string extras_message(const CLI::App& app)
{
    const auto subs = app.get_subcommands();
    const std::vector<std::string> extras = subs.empty() ? app.remaining() : subs.front()->remaining();
    return fmt::format("{}: {}",
                       extras.size() > 1 ? "The following arguments were not expected"
                                         : "The following argument was not expected",
                       fmt::join(extras, " "));
}

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name)
{
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

CliExit help_topic(const CLI::App& app, const CLI::App& help)
{
    const CLI::Option* topic = help.get_option(HELP_TOPIC_ARG);
    // A fresh definition: the help of this one would be that of `help` itself.
    if (topic->count() == 0) return CliExit{0, cli_command()->help(), ""};
    const std::string name = topic->as<std::string>();
    if (const CLI::App* sub = find_subcommand(app, name)) return CliExit{0, sub->help(PROGRAM_NAME), ""};
    return parse_error(app, fmt::format("unrecognized subcommand '{}'", name));
}

std::optional<std::filesystem::path> optional_path(const CLI::App& sub, const char* name)
{
    const CLI::Option* option = sub.get_option(name);
    if (option->count() == 0) return std::nullopt;
    return path_from_utf8(option->as<std::string>());
}

bool flag(const CLI::App& sub, const char* name) { return sub.get_option(name)->count() > 0; }

// The match into a Cli; an error text for what a consistent match never lacks.
std::variant<Cli, std::string> convert(const CLI::App& app)
{
    const auto subs = app.get_subcommands();
    if (subs.size() != 1) return std::string("the subcommand is missing from the match");
    const CLI::App& sub = *subs.front();
    const std::string& name = sub.get_name();
    const CLI::Option* script_option = sub.get_option_no_throw(SCRIPT_ARG);
    if (script_option == nullptr || script_option->count() != 1)
        return fmt::format("the required argument {} is missing from the match", SCRIPT_ARG);
    const std::filesystem::path script = path_from_utf8(script_option->as<std::string>());

    if (name == "number") return Cli{Cli::Number{script}};
    if (name == "build")
        return Cli{Cli::Build{script, optional_path(sub, "--voice-dir"), optional_path(sub, "--config"),
                              flag(sub, "--no-cache")}};
    if (name == "render") return Cli{Cli::Render{script, optional_path(sub, "--config")}};
    if (name == "prompts") return Cli{Cli::Prompts{script, optional_path(sub, "--config")}};
    if (name == "bubbles") {
        std::optional<std::uint16_t> port;
        if (const CLI::Option* option = sub.get_option("--port"); option->count() > 0) {
            port = parse_port(option->as<std::string>());
            if (!port) return std::string("the value of --port in the match is not a port");
        }
        return Cli{Cli::Bubbles{script, optional_path(sub, "--config"), port, flag(sub, "--no-open")}};
    }
    return fmt::format("unknown subcommand '{}' in the match", name);
}

} // namespace

std::unique_ptr<CLI::App> cli_command()
{
    auto app = std::make_unique<CLI::App>("台本と収録音声から、動画用の音声とタイムラインを作る", PROGRAM_NAME);
    // CLI11 reads "/name" as an option on Windows: there it is a path, as
    // everywhere. Subcommands take this from the app when they are added.
    app->allow_windows_style_options(false);
    app->set_version_flag("-V,--version", PROGRAM_VERSION);
    app->require_subcommand(1);

    CLI::App& number = *app->add_subcommand("number", "台本に台詞IDとシーン番号を書き込み、台本HTMLを出力する");
    add_script(number);

    CLI::App& build = *app->add_subcommand("build", "収録音声から音声・字幕・タイムラインを作る");
    add_script(build);
    add_path_option(build, "--voice-dir", "VOICE_DIR", "収録ファイルのフォルダ(省略時は台本と同じフォルダの voices)");
    add_config(build);
    add_flag(build, "--no-cache", "中間ファイルのキャッシュを使わない");

    CLI::App& render = *app->add_subcommand("render", "素材・吹き出し・ト書き・音声を合成して output.mp4 を作る");
    add_script(render);
    add_config(render);

    CLI::App& bubbles = *app->add_subcommand(
        "bubbles", "吹き出し・ト書きの配置を調整するローカルの画面を起動する(終了は画面の「終了」)");
    add_script(bubbles);
    add_config(bubbles);
    bubbles.add_option("--port")
        ->description("待ち受けのポート(省略時は空いているポートを自動で選ぶ)")
        ->type_name("PORT")
        ->check(CLI::Validator(
            [](std::string& value) {
                return parse_port(value) ? std::string() : fmt::format("invalid value '{}' (0 to 65535)", value);
            },
            "", "port"));
    add_flag(bubbles, "--no-open", "ブラウザを自動で開かない");

    CLI::App& prompts = *app->add_subcommand(
        "prompts", "timeline.json から素材のプロンプト(prompts/S01.md …)と一覧(prompts/index.md)を作る");
    add_script(prompts);
    add_config(prompts);

    CLI::App& help = *app->add_subcommand("help", "Print this message or the help of the given subcommand");
    help.add_option(HELP_TOPIC_ARG)->type_name("");
    return app;
}

CliExit format_cli_error(const std::string& message) { return parse_error(*cli_command(), message); }

std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args)
{
    const auto app = cli_command();
    if (args.empty()) return CliExit{2, "", app->help()};
    if (auto bad = flag_given_a_value(args))
        return parse_error(*app, find_subcommand(*app, args.front()), *bad);

    // The parser takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CliExit{0, app->help(), ""};
    } catch (const CLI::CallForVersion&) {
        return CliExit{0, fmt::format("{} {}\n", PROGRAM_NAME, PROGRAM_VERSION), ""};
    } catch (const CLI::RequiredError& e) {
        const auto rest = app->remaining();
        if (app->get_subcommands().empty() && !rest.empty() && !rest.front().starts_with('-'))
            return parse_error(*app, fmt::format("unrecognized subcommand '{}'", rest.front()));
        return parse_error(*app, e.what());
    } catch (const CLI::ExtrasError&) {
        return parse_error(*app, extras_message(*app));
    } catch (const CLI::ParseError& e) {
        return parse_error(*app, e.what());
    }

    if (const auto subs = app->get_subcommands(); subs.size() == 1 && subs.front()->get_name() == "help")
        return help_topic(*app, *subs.front());
    auto converted = convert(*app);
    if (auto* error = std::get_if<std::string>(&converted)) return format_cli_error(*error);
    return std::get<Cli>(std::move(converted));
}

int run_cli(const Cli& cli)
{
    return std::visit(
        [](const auto& args) {
            using T = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<T, Cli::Number>) return run_number(args.script);
            else if constexpr (std::is_same_v<T, Cli::Build>) return run_build(args);
            else if constexpr (std::is_same_v<T, Cli::Render>) return run_render(args);
            else if constexpr (std::is_same_v<T, Cli::Bubbles>) return run_bubbles(args);
            else return run_prompts(args);
        },
        cli.command);
}

int cli_main(const std::vector<std::string>& args)
{
    platform::ignore_write_signals();
    try {
        auto parsed = parse_cli(args);
        if (auto* exit = std::get_if<CliExit>(&parsed)) {
            platform::write_stdout(exit->out);
            platform::write_stderr(exit->err);
            return exit->code;
        }
        const int code = run_cli(std::get<Cli>(parsed));
        // A stop signal that came while the work was being put in order ends
        // the program now, so that whoever sent it sees how it ended.
        platform::end_by_stop_signal();
        return code;
    } catch (const std::bad_alloc&) {
        // What was being made went with the stack; the files in place are whole.
        print_error(OUT_OF_MEMORY);
        return 2;
    }
}

} // namespace qrn
