#pragma once
// Runs a Windows program as a user would: its own process started by
// CreateProcessW (in no job of the test's, so that whatever it starts
// lives or ends by its own doing), a chosen working folder, standard input
// the null device, standard output and error each captured in a file.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qrn::testing {

struct ProgramRun {
    unsigned long exit_code = 0;
    std::string out;
    std::string err;
    bool timed_out = false; // still running at the limit, and ended
};

// `args` are UTF-8; the program is a path.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_folder,
                       std::chrono::seconds limit = std::chrono::seconds(300));

} // namespace qrn::testing
