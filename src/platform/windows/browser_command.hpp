#pragma once
// The command that opens an address in the user's browser on Windows: the
// shell's "start", run by cmd.exe from the system folder.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/browser.hpp"

namespace qrn::platform::windows {

// `cmd` /C start "" target: the empty title, then the target outside
// quotes, where cmd reads a caret as an escape. The target must be an
// escaped URL: ASCII letters, digits, - . _ ~ / :, characters beyond
// ASCII and "%" with two hex digits, none of which cmd reads as more than
// text but "%", which is written "%^": a variable's name would have to
// start with the caret, so nothing between two escapes is taken for one,
// and cmd drops the caret afterwards. Nullopt for any other target, and
// for one that start would take for an option (a leading / or -).
std::optional<std::wstring> browser_command_line(std::wstring_view cmd, std::wstring_view target);

// Runs the program with the command line, every standard stream on the null
// device and no window, and waits up to `wait_limit` for it to end; one
// still running then is left to run.
std::expected<void, BrowserFailure> run_opener(const std::wstring& program, std::wstring line,
                                               std::chrono::milliseconds wait_limit);

} // namespace qrn::platform::windows
