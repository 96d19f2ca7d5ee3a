#pragma once
// Runs the built quorvane binary as a user would: its own process, a chosen
// working folder, standard input empty, both output streams captured.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "../support/temp_dir.hpp"
#include "platform/read_file.hpp"

namespace qrn::testing {

struct ProcessResult {
    int exit_code = -1; // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
    bool timed_out = false; // still running at the limit, and killed
};

class Process {
public:
    // Starts argv[0] (a path, or a name looked up on PATH) with the arguments.
    Process(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    ProcessResult wait();
    int pid() const { return pid_; }
    // As wait, but a process still running after `limit` is killed first
    // and its result says so.
    ProcessResult wait_at_most(std::chrono::seconds limit);
    // Sends the signal; the program started with the stop signals at their
    // default action, whatever the test's own are.
    void signal(int number);

private:
    ProcessResult ended_with(int status);

    TempDir streams_;
    int pid_ = -1;
};

// The reading end of a FIFO, opened without waiting for a writer.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& fifo);
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader();

    // Waits for the first byte a writer sends and takes it; false after the timeout.
    bool wait_for_first_byte(int timeout_ms);
    // Everything until the last writer closes.
    std::string read_to_end();

private:
    int fd_ = -1;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
// quorvane with these arguments.
ProcessResult run_quorvane(const std::vector<std::string>& args, const std::filesystem::path& cwd);
// The same, killed when it has not ended after `limit`: for runs that must
// never wait on anything.
ProcessResult run_quorvane_at_most(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                   std::chrono::seconds limit);
std::vector<std::string> quorvane_argv(const std::vector<std::string>& args);

// The system's text for an error, as the binary prints it.
inline std::string os_message(std::errc code) { return os_error_text(std::make_error_code(code)); }

} // namespace qrn::testing
