#pragma once
// Descriptors handed to child processes. All are close-on-exec, so that a
// child started by another thread at the same moment inherits none of them,
// and none takes the number of a standard stream, so that placing them on
// 0, 1 and 2 in the child never overwrites one another.

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

struct Pipe {
    File read;
    File write;
};

IoResult<Pipe> make_pipe();
// The null device, open for reading and writing.
IoResult<File> open_null_device();
// A descriptor that becomes readable when the child ends; a closed File
// where the system has none.
File open_process_handle(int pid);

} // namespace qrn::platform
