#pragma once
// ffmpeg and ffprobe as child processes: which program is started, whether it
// starts and says its version, and runs with captured output. A child gets
// its arguments as a vector (never a shell), standard input from the null
// device, and stays in the tool's process group, so that an interrupt from
// the terminal reaches it too. Every error is one message text.

#include "platform/stop_request.hpp"
#include "qrn-base/error.hpp"
#include "qrn-video/probe.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The most standard output a run keeps; more stops the child.
inline constexpr std::size_t TOOL_OUTPUT_LIMIT = std::size_t{256} << 20;
// How long a version probe may take.
inline constexpr std::chrono::seconds VERSION_PROBE_LIMIT{60};

struct ToolOptions {
    // The child is stopped when it runs longer.
    std::optional<std::chrono::milliseconds> time_limit;
    // A stop request stops the child; by default the program's own, which
    // an interrupt or a termination request makes.
    std::stop_token cancel = platform::stop_request_token();
    // The child is stopped when this long passes without a piece of its
    // standard output that `progress` calls progress (see
    // platform::CaptureOptions).
    std::optional<std::chrono::milliseconds> stall_limit;
    std::function<bool(std::string_view)> progress;
};

// The program to start for a tool: the default name when the setting is
// absent or empty, a bare name as written (found along PATH), else the
// setting as a path resolved against `base`.
std::string resolve_tool_path(const std::optional<std::string>& setting, std::string_view default_name,
                              const std::filesystem::path& base);

struct ToolRun {
    int exit_code = 0;       // meaningful when exited
    bool exited = true;      // false: ended by a signal
    std::string status_text; // "exit code: 1", "signal: 9 (SIGKILL)"
    std::string out;
    std::string err;
};

// Starts the child and captures both streams to their end. Fails only when
// it cannot start ("{} を起動できません: {}"), runs past its time limit,
// stops making progress, is cancelled, or writes more than
// TOOL_OUTPUT_LIMIT.
Result<ToolRun> spawn_tool(const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::filesystem::path>& folder, const ToolOptions& options = {});

// spawn_tool, then the standard output of a child that exited with 0, or
// "{} が異常終了しました({})\n{}" with the last 20 lines of standard error.
Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& folder, const ToolOptions& options = {});

// run_tool with the standard output handed to `sink` as it comes instead of
// being kept, for output too large to hold. `sink` must not throw.
Result<void> run_tool_streaming(const std::string& program, const std::vector<std::string>& args,
                                const std::optional<std::filesystem::path>& folder,
                                const std::function<void(std::string_view)>& sink, const ToolOptions& options = {});

// run_tool of ffprobe, its output read as a description.
Result<Probe> run_tool_json(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& folder, const ToolOptions& options = {});

// The first line of what the tool prints for -version. A tool that does not
// answer within `limit` is stopped and reported as such.
Result<std::string> probe_tool_version(std::string_view tool, const std::string& program,
                                       std::chrono::milliseconds limit = VERSION_PROBE_LIMIT);

// The last 20 lines of a standard error, decoded lossily, joined with "\n".
std::string stderr_tail(std::string_view err);

} // namespace qrn
