#pragma once
// Opening an address in the user's web browser through the desktop's opener
// (xdg-open), started from an argument vector with every standard stream on
// the null device.

#include <chrono>
#include <expected>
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
// that is still running then is not ended: it may be the browser itself.
std::expected<void, BrowserFailure> open_in_browser(std::string_view url, std::chrono::milliseconds wait_limit);

// The failure as users see it: the system's error text, the exit status
// text, or a note that the opener did not end in time.
std::string browser_failure_text(const BrowserFailure& failure);

} // namespace qrn::platform
