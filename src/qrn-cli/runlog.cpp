#include "qrn-cli/runlog.hpp"

#include <string>

#include <fmt/format.h>

#include "qrn-base/utc_time.hpp"
#include "qrn-cli/console.hpp"

namespace qrn {
namespace {

// A previous run killed mid-line must not glue its text to our header.
std::string_view separator_for(const std::filesystem::path& log_path)
{
    auto existing = platform::File::open_read_regular(log_path, false);
    if (!existing) return "";
    const auto last = existing->last_byte();
    return last && *last && **last != '\n' ? "\n" : "";
}

} // namespace

Result<RunLog> RunLog::open(const std::filesystem::path& log_path, std::string_view command)
{
    return open_at(log_path, command, unix_seconds_now());
}

Result<RunLog> RunLog::open_at(const std::filesystem::path& log_path, std::string_view command,
                               std::int64_t unix_seconds)
{
    const std::string_view separator = separator_for(log_path);
    auto sink = platform::File::open_append_no_link(log_path);
    if (!sink) return fail(Error::from_io(sink.error()));
    RunLog log(std::move(*sink));
    const auto written =
        log.sink_.write_all(fmt::format("{}== {} {} ==\n", separator, command, format_log_time(unix_seconds)));
    if (!written) log.note_write_error(written.error());
    return log;
}

void RunLog::info(std::string_view message)
{
    write_line("INFO", message);
    print_info(message);
}

void RunLog::warn(std::string_view message)
{
    // Counted first: a warning raises the exit code even when nothing can be written.
    ++warnings_;
    write_line("WARN", message);
    print_warning(message);
}

void RunLog::error(std::string_view message)
{
    write_line("ERROR", message);
    print_error(message);
}

Result<void> RunLog::check_write_error() const
{
    if (first_write_error_) return fail(Error::from_io(*first_write_error_).context("Process.log に書き込めません"));
    return {};
}

void RunLog::write_line(std::string_view level, std::string_view message)
{
    // One write per line and no buffer of our own: the line is with the
    // system when the call returns.
    const auto written = sink_.write_all(fmt::format("[{}] {}\n", level, message));
    if (!written) note_write_error(written.error());
}

void RunLog::note_write_error(const std::error_code& error)
{
    if (!first_write_error_) first_write_error_ = error;
}

} // namespace qrn
