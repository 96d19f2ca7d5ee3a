#pragma once
// The one set of handlers for SIGINT, SIGTERM and SIGHUP (stop_request.hpp).
// While a shared-group record is held and no StopSignalScope is open, such
// a signal lets go of every held record (the groups of those this program
// held last are ended), then ends the program by the same signal.

namespace qrn::platform {

// The descriptor of a held record.
void hold_for_stop_signals(int fd);
// The record is let go.
void drop_from_stop_signals(int fd);

} // namespace qrn::platform
