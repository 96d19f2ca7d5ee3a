#pragma once
// Opening an address in the user's web browser through the desktop's opener,
// with every standard stream on the null device: on POSIX xdg-open, started
// from an argument vector; on Windows the shell's "start" run by cmd.exe of
// the system folder (cmd /C start "" "address"), the address between quotes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process.hpp"

namespace qrn::platform {

struct BrowserFailure {
    enum class Kind {
        not_started, // the opener could not be started or waited for: `error`
        failed,      // the opener ended unsuccessfully: `status`
        timed_out,   // the opener still ran after the wait; it is left running
    };
    Kind kind = Kind::not_started;
    std::error_code error;
    ExitStatus status;
};

// Starts the opener and waits up to `wait_limit` for it to end. An opener
// that is still running then is not ended: it may be the browser itself. An
// address the opener would read as something else is refused unstarted
// (invalid_argument): one that starts with "-" or, on Windows, with "/", and
// on Windows one holding anything but the characters of an escaped URL
// (ASCII letters, digits, - . _ ~ / :, "%" with two hex digits, and
// characters beyond ASCII), which cmd could read as more than text.
std::expected<void, BrowserFailure> open_in_browser(std::string_view url, std::chrono::milliseconds wait_limit);

// The failure as users see it: the system's error text, the exit status
// text, or a note that the opener did not end in time.
std::string browser_failure_text(const BrowserFailure& failure);

// The file: address of a local file, for the opener: file:///C:/dir/page.html
// on Windows (file://server/share/... for a share), file:///dir/page.html on
// POSIX; every byte of the path but ASCII letters, digits, - . _ ~, the
// separators and a drive's colon percent-encoded (file_url.hpp), so that
// the browser opens that file whatever its folders are called. On Windows
// characters beyond ASCII stay as they are: the shell would read their
// escapes as bytes of the system's code page.
std::string file_url(const std::filesystem::path& file);

} // namespace qrn::platform
