#pragma once
// The start of a run that works from a built script folder: the script's
// name, link and existence, the configuration loaded and validated, the
// folder's lock, then the run log. A failure is printed here and ends the
// run with the error code.

#include <filesystem>
#include <optional>
#include <string_view>

#include "qrn-cli/lock.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config.hpp"

namespace qrn {

inline constexpr const char* RUN_LOG_FILE_NAME = "Process.log";

struct LoggedRun {
    Config config;
    RunLockGuard lock;
    RunLog log;
};

// `command` names the run in the log's header; `closing` is the last line
// printed when the run stops before its log is open.
std::optional<LoggedRun> start_logged_run(const std::filesystem::path& script,
                                          const std::optional<std::filesystem::path>& config_path,
                                          std::string_view command, std::string_view closing);

} // namespace qrn
