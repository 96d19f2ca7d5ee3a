#pragma once
// Child processes whose output is captured. A child is started from an
// argument vector, never through a shell (on Windows the vector is written
// into one command line that the child's runtime splits back into the same
// arguments); its standard input is the null device and its standard
// output and error are read together to their end (on Windows by a thread
// each), so that a child filling one pipe never stalls on it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_result.hpp"

namespace qrn::platform {

// What to start. A program text holding a '/' (on Windows also a '\' or a
// ':') is a path (a relative one is taken from the current folder, not from
// the working folder); any other text is a bare name searched along PATH
// (find_executable_on_path), never in the current folder. Texts are UTF-8.
// On Windows a batch file (.bat, .cmd) is refused: cmd.exe would read its
// arguments by rules of its own.
struct ChildCommand {
    std::string program;
    std::vector<std::string> arguments;
    // The folder the child starts in; the current folder when absent.
    std::optional<std::filesystem::path> working_folder;
};

// How a child ended: with an exit code of its own, or by a signal. On
// Windows always `exited`, with all 32 bits of the code.
struct ExitStatus {
    enum class Kind { exited, signalled };
    Kind kind = Kind::exited;
    // The exit code, or the number of the signal.
    int value = 0;

    bool success() const { return kind == Kind::exited && value == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: 1" (lower-case hexadecimal with 0x when bit 31 of the code is
// set, as in "exit code: 0xc000013a"), or "signal: 9 (SIGKILL)".
std::string exit_status_text(const ExitStatus& status);

// How much of one output stream is kept.
struct OutputCap {
    enum class Over {
        keep_tail,  // older bytes are dropped, the last max_bytes kept
        stop_child, // the first max_bytes are kept and the child is stopped
    };
    std::size_t max_bytes = SIZE_MAX;
    Over over = Over::keep_tail;

    static OutputCap tail(std::size_t bytes) { return {bytes, Over::keep_tail}; }
    static OutputCap stop_after(std::size_t bytes) { return {bytes, Over::stop_child}; }
};

struct CaptureOptions {
    // The child is stopped when it runs longer.
    std::optional<std::chrono::milliseconds> time_limit;
    // On POSIX stopping a child sends SIGTERM, and SIGKILL when it still
    // runs after this. Windows has no such request: a stopped child's job
    // is ended at once (every process in it with exit code 1), and this is
    // not used.
    std::chrono::milliseconds stop_grace{2000};
    // After the child has ended, how long its pipes may stay open (held by a
    // process it started) before the capture ends without their rest.
    std::chrono::milliseconds drain_limit{2000};
    // POSIX: the child gets a process group of its own, and stopping it
    // stops the whole group. Otherwise it stays in the tool's group, so that
    // an interrupt from the terminal reaches it too.
    // Windows: not used. Every child runs in a job of its own (given before
    // it runs), so stopping it always ends everything it started, and the
    // job's end at the close of the run, or of the tool, ends what is left;
    // it shares the tool's console, so an interrupt there reaches it too.
    bool own_process_group = false;
    OutputCap stdout_cap;
    OutputCap stderr_cap;
    // When set, standard output is handed to it piece by piece as it comes,
    // on the calling thread, and none of it is kept (stdout_cap is not
    // used): for output too large to hold. It must not throw.
    std::function<void(std::string_view)> stdout_sink;
    // A stop request stops the child.
    std::stop_token cancel;
    // When set, the child is stopped once this long has passed, from its
    // start or from the last piece of standard output that `progress`
    // called progress, without a new one: for a child that stops moving
    // on without ending.
    std::optional<std::chrono::milliseconds> stall_limit;
    // Sees each piece of standard output as it comes, on the calling
    // thread, before it is kept or sunk; true when the piece shows that the
    // child has moved on. It keeps its own state across pieces (a line may
    // come in two) and must not throw.
    std::function<bool(std::string_view)> progress;
};

enum class RunEnd {
    finished,          // the child ended by itself
    timed_out,         // the time limit was reached and the child stopped
    cancelled,         // the stop request came and the child stopped
    output_over_limit, // a stream capped with stop_child went over its cap
    stalled,           // the stall limit passed without progress and the child stopped
};

struct CapturedRun {
    RunEnd end = RunEnd::finished;
    ExitStatus status;
    std::string out;
    std::string err;
    // Bytes were dropped under the cap.
    bool out_cut = false;
    bool err_cut = false;
    // A pipe was still open when the drain limit ran out.
    bool pipes_left_open = false;
};

// Starts the child, captures its output and returns once the child has
// ended and been reaped. On POSIX processes it started may live on, except
// when a stopped child had a group of its own; on Windows they end with the
// run, when its job is closed. Failing to start gives the system's error
// (on Windows its own code, which compares equal to the same conditions):
// no_such_file_or_directory for a program that is not there,
// permission_denied for one that may not be run (POSIX),
// PlatformErrc::bad_working_folder for a working folder that cannot be
// entered, invalid_argument for a text holding a NUL byte,
// operation_canceled when the stop was requested before the start. Safe to
// call from several threads at once: no child gets a descriptor or handle
// of another.
IoResult<CapturedRun> run_captured(const ChildCommand& command, const CaptureOptions& options = {});

} // namespace qrn::platform
