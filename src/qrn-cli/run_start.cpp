/*
 * Starts a run in a fixed order: script name and file, configuration, folder lock, then run log,
 * stopping at the first failure. Every failure before the log opens prints its error and the
 * closing line, then returns nothing. On success the loaded configuration, the held lock and the
 * open log are moved together into one LoggedRun, which keeps the lock held for as long as the run
 * lives.
 */
#include "qrn-cli/run_start.hpp"

#include <string>

#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"
#include "qrn-config/config_load.hpp"

namespace qrn {
namespace {

Result<void> check_script(const std::filesystem::path& script)
{
    // The name is checked before the file, and only the first failure is returned.
    if (auto named = check_script_name(script); !named) return named;
    return check_script_file(script);
}

void print_stop(std::string_view message, std::string_view closing)
{
    print_error(message);
    print_error(closing);
}

} // namespace

std::optional<LoggedRun> start_logged_run(const std::filesystem::path& script,
                                          const std::optional<std::filesystem::path>& config_path,
                                          std::string_view command, std::string_view closing)
{
    if (auto checked = check_script(script); !checked) {
        print_stop(checked.error().to_string(), closing);
        return std::nullopt;
    }
    auto config = load_checked_config(config_path);
    if (!config) {
        // Every message of the configuration error is printed, not just the first.
        for (const std::string& message : config.error().messages) print_error(message);
        print_error(closing);
        return std::nullopt;
    }
    const std::filesystem::path folder = script_folder(script);
    // The lock is taken before the log opens, so Process.log is opened for appending only while
    // this run holds the folder's lock.
    auto lock = acquire_run_lock(folder);
    if (!lock) {
        print_stop(lock.error().to_string(), closing);
        return std::nullopt;
    }
    auto log = RunLog::open(folder / RUN_LOG_FILE_NAME, command);
    if (!log) {
        // Released first: another run may start as soon as the user reads this.
        { const RunLockGuard released = std::move(*lock); }
        // Unlike the other stops, this one prints only the error, without the closing line.
        print_error(log.error().to_string());
        return std::nullopt;
    }
    return LoggedRun{std::move(*config), std::move(*lock), std::move(*log)};
}

} // namespace qrn
