#pragma once
// Starting a child process: the part that run_captured, the children of a
// group of their own and the browser opener share.

#include <sys/types.h>

#include "platform/io_result.hpp"
#include "platform/process.hpp"

namespace qrn::platform {

// Descriptors placed on the child's standard input, output and error.
struct ChildStreams {
    int in;
    int out;
    int err;
};

// Starts the child with the default disposition of every signal and no
// signal blocked, whatever the tool itself ignores or blocks. With
// `own_group` the child leads a new process group before its program runs.
IoResult<pid_t> spawn_child(const ChildCommand& command, const ChildStreams& streams, bool own_group);

ExitStatus exit_status_from(int wait_status);

} // namespace qrn::platform
