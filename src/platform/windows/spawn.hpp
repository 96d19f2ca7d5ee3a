#pragma once
// Starting a child process: the part that run_captured and the engines'
// start in a job share.

#include <filesystem>
#include <string>

#include <windows.h>

#include "platform/io_result.hpp"
#include "platform/process.hpp"
#include "platform/windows/handle.hpp"

namespace qrn::platform::windows {

// Handles placed on the child's standard input, output and error (open
// ones; the null device where nothing is wanted). They need not be
// inheritable: the child gets its own copies.
struct ChildStreams {
    HANDLE in;
    HANDLE out;
    HANDLE err;
};

struct SpawnedChild {
    UniqueHandle process;
    // The first thread, to resume a child started with CREATE_SUSPENDED.
    UniqueHandle thread;
    DWORD id = 0;
};

// Starts the child with CreateProcessW. The program is found as
// run_captured says (a path from the current folder, a bare name along
// PATH, never in the current folder) and handed over as an absolute path,
// so Windows searches nothing itself. The three handles are the only ones
// the child inherits, however many other threads start children at the
// same time. `creation_flags` are added to those this needs (such as
// CREATE_SUSPENDED). Errors as run_captured gives them.
// Starts `file` (an absolute path) with a command line that the caller
// wrote for a program that reads its line by rules of its own (cmd), in
// `folder` (this program's when null); the three handles are the only ones
// the child inherits. The system's error when it cannot start.
IoResult<SpawnedChild> start_process(const std::filesystem::path& file, std::wstring line, const wchar_t* folder,
                                     const ChildStreams& streams, DWORD creation_flags);

IoResult<SpawnedChild> spawn_child(const ChildCommand& command, const ChildStreams& streams, DWORD creation_flags);

} // namespace qrn::platform::windows
