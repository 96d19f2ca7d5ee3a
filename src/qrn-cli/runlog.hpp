#pragma once
// The run log: every message of a run goes to the console and, as one line,
// to Process.log in the script folder, which keeps the history of all runs.
// A failed write to the file never stops the run; the first one is kept and
// the caller turns it into the run's error at its end.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"
#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"

namespace qrn {

class RunLog final : public Reporter {
public:
    // Opens the log for appending and writes the run's header with the
    // current time. Fails only when the file cannot be opened; the error is
    // the system's, without added text.
    static Result<RunLog> open(const std::filesystem::path& log_path, std::string_view command);
    // As open, with the header's time given in seconds since 1970.
    static Result<RunLog> open_at(const std::filesystem::path& log_path, std::string_view command,
                                  std::int64_t unix_seconds);

    void info(std::string_view message) override;
    void warn(std::string_view message) override;
    void error(std::string_view message) override;

    // "Process.log に書き込めません: …" while a write has failed; ok otherwise.
    Result<void> check_write_error() const;

    std::size_t warnings() const { return warnings_; }
    const std::optional<std::error_code>& first_write_error() const { return first_write_error_; }

private:
    explicit RunLog(platform::File sink) : sink_(std::move(sink)) {}
    void write_line(std::string_view level, std::string_view message);
    void note_write_error(const std::error_code& error);

    platform::File sink_;
    std::size_t warnings_ = 0;
    std::optional<std::error_code> first_write_error_;
};

} // namespace qrn
