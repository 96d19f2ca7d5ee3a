#include "platform/browser.hpp"

#include "platform/file_url.hpp"
#include "platform/path_text.hpp"
#include "platform/process_group.hpp"
#include "platform/read_file.hpp"

namespace qrn::platform {

std::expected<void, BrowserFailure> open_in_browser(std::string_view url, std::chrono::milliseconds wait_limit)
{
    // An address read as an option would make the opener do something else.
    if (url.starts_with('-'))
        return std::unexpected(BrowserFailure{BrowserFailure::Kind::not_started, std::make_error_code(std::errc::invalid_argument), {}});
    // A group of its own: an opener that runs the browser in the foreground
    // keeps it when the tool is interrupted from the terminal.
    auto opener = start_in_own_group({"xdg-open", {std::string(url)}, std::nullopt});
    if (!opener) return std::unexpected(BrowserFailure{BrowserFailure::Kind::not_started, opener.error(), {}});
    auto status = wait_for_exit(*opener, wait_limit);
    if (!status) return std::unexpected(BrowserFailure{BrowserFailure::Kind::not_started, status.error(), {}});
    if (!*status) return std::unexpected(BrowserFailure{BrowserFailure::Kind::timed_out, {}, {}});
    if (!(*status)->success()) return std::unexpected(BrowserFailure{BrowserFailure::Kind::failed, {}, **status});
    return {};
}

std::string browser_failure_text(const BrowserFailure& failure)
{
    switch (failure.kind) {
    case BrowserFailure::Kind::not_started: return os_error_text(failure.error);
    case BrowserFailure::Kind::failed: return exit_status_text(failure.status);
    case BrowserFailure::Kind::timed_out: return "xdg-open が時間内に終わりませんでした";
    }
    return {};
}

// A path that starts with "//" is still a local one: the URL gets an empty
// host before it, never a server.
std::string file_url(const std::filesystem::path& file) { return "file://" + escape_url_path(path_utf8_bytes(file)); }

} // namespace qrn::platform
