#pragma once
// Ending shared process groups when the program is told to stop. While a
// record is held, SIGINT and SIGTERM whose action was the default get a
// handler that lets go of every held record (the groups of those this
// program held last are ended), then ends the program by the same signal.

namespace qrn::platform {

// The descriptor of a held record; the first one installs the handlers.
void hold_for_stop_signals(int fd);
// The record is let go; the last one puts the default actions back.
void drop_from_stop_signals(int fd);

} // namespace qrn::platform
