#pragma once
// Runs a Windows program as a user would: its own process started by
// CreateProcessW (in no job of the test's, so that whatever it starts
// lives or ends by its own doing), a chosen working folder, standard input
// the null device, standard output and error each captured in a file.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"

namespace qrn::testing {

struct ProgramRun {
    unsigned long exit_code = 0;
    std::string out;
    std::string err;
    bool timed_out = false; // still running at the limit, and ended
};

// A program started and left running, for a test that speaks to it
// meanwhile; ended by the value when it still runs then.
class StartedProgram {
public:
    // `args` are UTF-8; the program is a path.
    StartedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& working_folder);
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram();

    bool running() const;
    // What it has written to its standard output so far.
    std::string out() const { return read_file(streams_ / "out"); }
    // Waits for its end, and ends it at the limit.
    ProgramRun wait(std::chrono::seconds limit = std::chrono::seconds(300));

private:
    TempDir streams_;
    void* process_ = nullptr; // the process handle
};

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_folder,
                       std::chrono::seconds limit = std::chrono::seconds(300));

} // namespace qrn::testing
