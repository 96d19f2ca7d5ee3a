#pragma once
// Children that run on their own: started in a process group of their own,
// with every standard stream on the null device, and not waited for. The
// group holds the child and whatever it starts, so the whole group can be
// ended together, and an interrupt from the terminal does not reach it.

#include <chrono>
#include <optional>

#include "platform/io_result.hpp"
#include "platform/process.hpp"
#include "platform/process_id.hpp"

namespace qrn::platform {

// Starts the child as the leader of a new process group, whose id is the
// child's own; the group exists before the program runs. The caller reaps
// the child later (reap_if_ended, wait_for_exit). Start errors are those of
// run_captured.
IoResult<ProcessId> start_in_own_group(const ChildCommand& command);

// SIGTERM or SIGKILL to every process of the group. A group that is gone gives
// no_such_process. The ids 0 and 1, negative ids and the tool's own group are
// refused (invalid_argument): they would reach processes that are not ours.
IoResult<void> terminate_group(ProcessId group);
IoResult<void> kill_group(ProcessId group);

// Whether a process, or any process of a group, still exists. A child that
// has ended but was not reaped yet still counts.
bool process_alive(ProcessId process);
bool group_alive(ProcessId group);

// Reaps a child of this process without waiting: its exit status when it
// has ended, nullopt while it runs.
IoResult<std::optional<ExitStatus>> reap_if_ended(ProcessId child);
// Waits up to `limit` for a child of this process to end and reaps it;
// nullopt when it still runs after that.
IoResult<std::optional<ExitStatus>> wait_for_exit(ProcessId child, std::chrono::milliseconds limit);

} // namespace qrn::platform
