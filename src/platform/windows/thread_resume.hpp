#pragma once
// Letting a process that was started suspended run.

#include <windows.h>

#include "platform/io_result.hpp"

namespace qrn::platform::windows {

// Resumes every thread of the process that a snapshot of the system's
// threads shows. At least one resumed is success; none is the last error
// met opening or resuming a thread, or PlatformErrc::no_threads when the
// process showed no thread at all.
IoResult<void> resume_process_threads(DWORD process_id);

} // namespace qrn::platform::windows
