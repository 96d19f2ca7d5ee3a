#pragma once
// Stopping in order when the user or the system asks the program to end
// (an interrupt, a termination request or a hang-up). Inside a
// StopSignalScope such a request does not end the program at once: it
// requests stop_request_token(), which the program's long waits watch
// (children, engine requests, the editor's loop), so that the work in flight
// is put back in order first; a second request while the first is being
// handled ends the program at once. Outside every scope each signal keeps
// its default action, except that the shared process groups held by the
// program are ended first (shared_groups.hpp). A signal that was ignored
// when the program started stays ignored. On Windows the console's Ctrl+C,
// Ctrl+Break and close stand for the signals; outside a scope the program
// ends as the system ends it, and the jobs it held close with its handles.

#include <stop_token>

namespace qrn::platform {

class StopSignalScope {
public:
    StopSignalScope();
    ~StopSignalScope();
    StopSignalScope(const StopSignalScope&) = delete;
    StopSignalScope& operator=(const StopSignalScope&) = delete;
};

// Requested once a stop signal came inside a scope; stays requested.
std::stop_token stop_request_token();
// The number of the signal that requested the stop; 0 while none came.
int stop_request_signal();
// Ends the program by that signal with its default action, after the
// program has put its work in order, so that the caller sees how it ended
// (on Windows with STATUS_CONTROL_C_EXIT, as an interrupted console program).
// Returns only when no stop signal came.
void end_by_stop_signal();

} // namespace qrn::platform
