#pragma once
// Runs the built quorvane binary as a user would: its own process, a chosen
// working folder, standard input empty, both output streams captured.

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
};

class Process {
public:
    // Starts argv[0] (a path, or a name looked up on PATH) with the arguments.
    Process(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    ProcessResult wait();
    // Sends the signal; the program started with the stop signals at their
    // default action, whatever the test's own are.
    void signal(int number);

private:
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
std::vector<std::string> quorvane_argv(const std::vector<std::string>& args);

// The system's text for an error, as the binary prints it.
inline std::string os_message(std::errc code) { return os_error_text(std::make_error_code(code)); }

} // namespace qrn::testing
