/*
 * Runs external tools through platform::run_captured and turns each way a run ends into an Error
 * with text for the user. Every run goes through capture: a failure to start, then a run that was
 * cut short (time limit, stall, cancel, output over its cap). run_tool and run_tool_streaming then
 * also fail on a non-zero or abnormal exit. Timeouts, stalls and failed exits carry the last lines
 * of standard error. run_tool_json parses the output as a probe description; probe_tool_version
 * returns the first line a tool gives for -version.
 */
#include "qrn-video/tool_runner.hpp"

#include "platform/process.hpp"
#include "qrn-base/lines.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"

#include <deque>

#include <fmt/format.h>

namespace qrn {

namespace {

// The most standard-error lines quoted in any message.
constexpr std::size_t TAIL_LINES = 20;
// Enough standard error for its last lines, however much a child writes.
constexpr std::size_t ERROR_KEPT = std::size_t{1} << 20;

platform::CaptureOptions capture_options(const ToolOptions& options)
{
    platform::CaptureOptions capture;
    capture.time_limit = options.time_limit;
    capture.cancel = options.cancel;
    capture.stall_limit = options.stall_limit;
    capture.progress = options.progress;
    // Standard output is capped at TOOL_OUTPUT_LIMIT, the figure quoted in the over-limit message;
    // standard error keeps only its last ERROR_KEPT bytes.
    capture.stdout_cap = platform::OutputCap::stop_after(TOOL_OUTPUT_LIMIT);
    capture.stderr_cap = platform::OutputCap::tail(ERROR_KEPT);
    return capture;
}

// An empty tail still adds the newline.
std::string with_tail(std::string message, std::string_view err) { return message + "\n" + stderr_tail(err); }

Error cancelled(const std::string& program) { return Error(ErrorKind::Cancelled, fmt::format("{} を中断しました", program)); }

// Whole seconds, rounded up.
long long seconds_of(std::optional<std::chrono::milliseconds> limit)
{
    // For example, 1500 ms gives 2 and 60000 ms gives 60; no limit gives 0.
    return limit ? (limit->count() + 999) / 1000 : 0;
}

// A run that did not end by itself.
std::optional<Error> cut_short(const std::string& program, const platform::CapturedRun& run,
                               const ToolOptions& options)
{
    using platform::RunEnd;
    switch (run.end) {
    case RunEnd::finished: return std::nullopt;
    case RunEnd::timed_out:
        return Error(ErrorKind::Timeout, with_tail(fmt::format("{} が {} 秒で終わらないので止めました", program,
                                                               seconds_of(options.time_limit)),
                                                   run.err));
    case RunEnd::stalled:
        return Error(ErrorKind::Timeout,
                     with_tail(fmt::format("{} が {} 秒のあいだ新しいコマを書き出さず、進まなくなったので止めました",
                                           program, seconds_of(options.stall_limit)),
                               run.err));
    case RunEnd::cancelled: return cancelled(program);
    case RunEnd::output_over_limit:
        return Error(ErrorKind::External,
                     fmt::format("{} の出力が大きすぎるので止めました(上限 {} バイト)", program, TOOL_OUTPUT_LIMIT));
    }
    // Reached only for a value outside the enum's named cases.
    return std::nullopt;
}

Result<ToolRun> capture(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& folder, const ToolOptions& options,
                        platform::CaptureOptions capture)
{
    auto run = platform::run_captured({program, args, folder}, capture);
    // A cancel before or during the start gives the same Cancelled error as a cancelled run.
    if (!run && run.error() == std::errc::operation_canceled) return fail(cancelled(program));
    if (!run) {
        Error cause = Error::from_io(run.error());
        // The launch error keeps the kind of its cause.
        return fail(cause.kind(), fmt::format("{} を起動できません: {}", program, cause.to_string()));
    }
    if (auto stopped = cut_short(program, *run, options)) return fail(std::move(*stopped));
    // The exit code is copied whatever the status kind, so check_exit tests exited as well as the
    // code.
    const bool exited = run->status.kind == platform::ExitStatus::Kind::exited;
    return ToolRun{run->status.value, exited, platform::exit_status_text(run->status), std::move(run->out),
                   std::move(run->err)};
}

Result<void> check_exit(const std::string& program, const ToolRun& run)
{
    if (run.exited && run.exit_code == 0) return {};
    return fail(ErrorKind::External,
                with_tail(fmt::format("{} が異常終了しました({})", program, run.status_text), run.err));
}

} // namespace

std::string resolve_tool_path(const std::optional<std::string>& setting, std::string_view default_name,
                              const std::filesystem::path& base)
{
    // An unset or empty setting gives the default program name as it is.
    if (!setting || setting->empty()) return std::string(default_name);
    // A bare name without a slash or backslash is kept as it is; any path is made canonical
    // against base.
    if (setting->find_first_of("/\\") == std::string::npos) return *setting;
    return path_to_utf8(canonical_path(path_from_utf8(*setting), base));
}

Result<ToolRun> spawn_tool(const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::filesystem::path>& folder, const ToolOptions& options)
{
    return capture(program, args, folder, options, capture_options(options));
}

Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& folder, const ToolOptions& options)
{
    auto run = spawn_tool(program, args, folder, options);
    if (!run) return fail(std::move(run.error()));
    if (auto ok = check_exit(program, *run); !ok) return fail(std::move(ok.error()));
    return std::move(run->out);
}

Result<void> run_tool_streaming(const std::string& program, const std::vector<std::string>& args,
                                const std::optional<std::filesystem::path>& folder,
                                const std::function<void(std::string_view)>& sink, const ToolOptions& options)
{
    platform::CaptureOptions streaming = capture_options(options);
    // Standard output pieces are also handed to the sink as they come; the other capture settings
    // stay those of capture_options.
    streaming.stdout_sink = sink;
    auto run = capture(program, args, folder, options, std::move(streaming));
    if (!run) return fail(std::move(run.error()));
    return check_exit(program, *run);
}

Result<Probe> run_tool_json(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& folder, const ToolOptions& options)
{
    auto out = run_tool(program, args, folder, options);
    if (!out) return fail(std::move(out.error()));
    // The output is converted with lossy UTF-8, so invalid bytes do not stop the parse.
    return parse_probe(to_utf8_lossy(*out));
}

Result<std::string> probe_tool_version(std::string_view tool, const std::string& program,
                                       std::chrono::milliseconds limit)
{
    // ffmpeg also gets -nostdin and -n; ffprobe gets only -hide_banner.
    const std::vector<std::string> args = tool == "ffmpeg"
        ? std::vector<std::string>{"-nostdin", "-hide_banner", "-n", "-version"}
        : std::vector<std::string>{"-hide_banner", "-version"};
    const auto not_found = [&](ErrorKind kind, const std::string& cause) {
        return fail(kind, fmt::format("{0} が見つかりません: {1}(PATH か config.toml の render.{0} を確かめてください)({2})",
                                      tool, program, cause));
    };
    ToolOptions options;
    options.time_limit = limit;
    auto run = spawn_tool(program, args, std::nullopt, options);
    // A cancel passes through unchanged, and a timeout gets its own message; any other failure to
    // start is reported as the tool not being found, keeping its error kind.
    if (!run && run.error().kind() == ErrorKind::Cancelled) return fail(std::move(run.error()));
    if (!run && run.error().kind() == ErrorKind::Timeout)
        return fail(ErrorKind::Timeout,
                    fmt::format("{0} が {1} 秒たっても -version に答えません: {2}(PATH か config.toml の render.{0} "
                                "を確かめてください)",
                                tool, seconds_of(limit), program));
    if (!run) return not_found(run.error().kind(), run.error().to_string());
    // A -version run that exits badly also counts as not found, with kind External.
    if (!run->exited || run->exit_code != 0)
        return not_found(ErrorKind::External, fmt::format("-version が失敗しました: {}", run->status_text));
    const std::string text = to_utf8_lossy(run->out);
    const auto pieces = split_line_pieces(text);
    // Empty output gives an empty line rather than an error.
    return pieces.empty() ? std::string() : std::string(strip_line_ending(pieces.front()));
}

std::string stderr_tail(std::string_view err)
{
    const std::string text = to_utf8_lossy(err);
    std::deque<std::string_view> lines;
    for (std::string_view piece : split_line_pieces(text)) {
        lines.push_back(strip_line_ending(piece));
        // Only the last TAIL_LINES lines are kept, with their line endings removed.
        if (lines.size() > TAIL_LINES) lines.pop_front();
    }
    std::string tail;
    // The lines are joined with "\n", with none after the last.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) tail += '\n';
        tail += lines[i];
    }
    return tail;
}

} // namespace qrn
