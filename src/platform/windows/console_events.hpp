#pragma once
// The console's control events as stop requests (stop_request.hpp).

#include <windows.h>

namespace qrn::platform::windows {

// The routine that the console calls, on a thread of its own, for Ctrl+C,
// Ctrl+Break and the console's close while a StopSignalScope is open: the
// first such event requests the stop and is handled; any other, and every
// event outside a scope, is left to the system (the program ends).
BOOL WINAPI console_event(DWORD event);

} // namespace qrn::platform::windows
