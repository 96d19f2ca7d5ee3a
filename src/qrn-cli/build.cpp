// The `build` subcommand: everything that can stop a build is checked before
// any output is touched (the script, the folders, the lock, the
// configuration, the script's own errors); then the run log opens and the
// build's body runs. When the body fails, what it wrote goes again, so the
// folder never holds a mixture of two builds.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/build_outputs.hpp"
#include "qrn-build/build_steps.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"
#include "qrn-cli/lock.hpp"
#include "qrn-cli/run_start.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-cli/subcommands.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-script/parser.hpp"
#include "qrn-script/prebuild_check.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOTHING_WRITTEN = "出力していません";

int stop(std::string_view message)
{
    print_error(message);
    return 2;
}

int stop_closed(std::string_view message)
{
    print_error(message);
    print_error(NOTHING_WRITTEN);
    return 2;
}

// The run log as the build's body sees it.
class BuildRunLog final : public BuildLog {
public:
    explicit BuildRunLog(RunLog& log) : log_(log) {}
    void info(std::string_view message) override { log_.info(message); }
    void warn(std::string_view message) override { log_.warn(message); }
    void error(std::string_view message) override { log_.error(message); }
    std::size_t warnings() const override { return log_.warnings(); }
    Result<void> check_write_error() const override { return log_.check_write_error(); }

private:
    RunLog& log_;
};

Result<std::string> read_script_bytes(const fs::path& script)
{
    auto file = platform::File::open_read_regular(script);
    auto bytes = file ? file->read_all(MAX_SCRIPT_BYTES) : platform::IoResult<std::string>(std::unexpected(file.error()));
    if (!bytes) return fail(Error::from_io(bytes.error()).context(fmt::format("台本を読めません: {}", path_to_utf8(script))));
    return std::move(*bytes);
}

Result<void> check_utf8(std::string_view text, const fs::path& script)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (!cp)
            return fail(Error(ErrorKind::Format, fmt::format("{} バイト目が UTF-8 として正しくありません", pos))
                            .context(fmt::format("台本を読めません(UTF-8 で保存してください): {}", path_to_utf8(script))));
        pos += cp->length;
    }
    return {};
}

std::vector<std::string> formatted(const std::vector<ScriptDiagnostic>& first, const std::vector<ScriptDiagnostic>& then)
{
    std::vector<std::string> texts;
    for (const auto* list : {&first, &then})
        for (const ScriptDiagnostic& diagnostic : *list) texts.push_back(format_diagnostic(diagnostic));
    return texts;
}

// Reads, parses and checks the script; the exit code when that stops the run.
std::variant<BuildInputs, int> read_script(const fs::path& script)
{
    auto bytes = read_script_bytes(script);
    if (!bytes) return stop(bytes.error().to_string());
    BuildInputs inputs;
    inputs.script_sha256 = sha256_hex(*bytes);
    if (auto utf8 = check_utf8(*bytes, script); !utf8) return stop(utf8.error().to_string());

    Script parsed;
    inputs.sections = parse_script(parsed, *bytes);
    const ScriptCheck check = check_script_for_build(inputs.sections);
    const std::vector<std::string> errors = formatted(parsed.errors, check.errors);
    if (!errors.empty()) {
        for (const std::string& error : errors) print_error(error);
        return stop(NOTHING_WRITTEN);
    }
    inputs.warnings = formatted(parsed.warnings, check.warnings);
    const std::string stem = to_utf8_lossy(file_stem(script));
    inputs.stem = stem.empty() ? "script" : stem;
    return inputs;
}

int run_build_with_undo(const BuildRequest& request, const Config& config, const BuildInputs& inputs, RunLog& log)
{
    BuildRunLog build_log(log);
    auto code = build_steps(request, config, inputs, build_log);
    Error failure;
    if (code) {
        auto logged = log.check_write_error();
        if (logged) return *code;
        failure = std::move(logged.error());
    } else {
        failure = std::move(code.error());
    }
    log.error(failure.to_string());
    if (auto removed = remove_build_outputs(request.script_folder); !removed)
        print_error(fmt::format("出力の取り消しに失敗しました: {}", removed.error().to_string()));
    return 2;
}

} // namespace

int run_build(const Cli::Build& args)
{
    const fs::path& script = args.script;
    if (auto not_link = check_script_not_link(script); !not_link) return stop_closed(not_link.error().to_string());
    if (const auto kind = platform::target_kind(script); !kind || *kind != platform::EntryKind::file)
        return stop_closed(fmt::format("台本を読めません: {}", path_to_utf8(script)));
    const BuildRequest request{script, script_folder(script), args.voice_dir.value_or(script_folder(script) / DEFAULT_VOICE_DIR),
                               args.voice_dir.has_value(), args.no_cache};

    const auto cwd = platform::current_directory();
    if (!cwd) return stop(Error::from_io(cwd.error()).context("現在のフォルダを取得できません").to_string());
    if (auto layout = check_work_layout(script, args.voice_dir, *cwd); !layout)
        return stop_closed(layout.error().to_string());
    const auto lock = acquire_run_lock(request.script_folder);
    if (!lock) return stop_closed(lock.error().to_string());

    const auto config = load_checked_config(args.config);
    if (!config) {
        for (const std::string& message : config.error().messages) print_error(message);
        return config.error().load_failed ? 2 : stop(NOTHING_WRITTEN);
    }
    auto inputs = read_script(script);
    if (const int* code = std::get_if<int>(&inputs)) return *code;

    const auto retired = retire_old_output(request.script_folder);
    if (!retired)
        return stop_closed(
            fmt::format("古い output.mp4 を output.stale.mp4 に改名できません: {}", retired.error().to_string()));
    auto log = RunLog::open(request.script_folder / RUN_LOG_FILE_NAME, "build");
    if (!log) return stop(log.error().to_string());
    if (*retired) log->info("古い output.mp4 を output.stale.mp4 に改名しました");
    return run_build_with_undo(request, *config, std::get<BuildInputs>(inputs), *log);
}

} // namespace qrn
