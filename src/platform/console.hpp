#pragma once
// The console: the UTF-8 text on standard output and standard error, line
// feeds as they are. Redirected to a file or a pipe, the stream gets the
// bytes unchanged on both systems; a Windows console gets the text as UTF-16
// through its wide-character interface, so no code page is set or needed. A
// console that cannot be written (closed, or a pipe whose reader went away)
// is ignored: it never ends the process and never stops the run.

#include <string_view>

namespace qrn::platform {

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// A write to a pipe without a reader, or past the file-size limit, then
// fails with an error instead of ending the process; called once at start-up.
void ignore_write_signals();

} // namespace qrn::platform
