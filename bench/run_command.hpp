#pragma once
// Running the built program from a benchmark, in a folder of its own, timed
// from outside, with the system's account of its peak memory.
//
// The binary is the one built beside the benchmarks, or the one named by
// QRN_BENCH_QUORVANE (to measure another build the same way).

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qrn::bench {

namespace fs = std::filesystem;

inline std::string quorvane()
{
    const char* chosen = std::getenv("QRN_BENCH_QUORVANE");
    return chosen != nullptr ? chosen : QRN_EXE;
}

struct Finished {
    int status = 0;
    double peak_mib = 0;
};

// Runs the command in `folder`, its output thrown away; the peak is the
// system's accounting of that one process.
inline Finished run(const std::vector<std::string>& argv, const fs::path& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    return {status, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

inline void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own under the system's temporary folder, removed afterwards.
class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / fmt::format("qrn-bench-{}", ::getpid())) { fs::create_directories(path_); }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace qrn::bench
