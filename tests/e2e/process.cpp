#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "../support/built_paths.hpp"

extern char** environ;

namespace qrn::testing {

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& cwd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (streams_ / "out").string();
    const std::string err = (streams_ / "err").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, stop);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int status = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process()
{
    if (pid_ > 0) wait();
}

ProcessResult Process::wait()
{
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return ended_with(status);
}

ProcessResult Process::wait_at_most(std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) return ended_with(status);
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ProcessResult result = wait();
            result.timed_out = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProcessResult Process::ended_with(int status)
{
    pid_ = -1;
    ProcessResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(streams_ / "out");
    result.err = read_file(streams_ / "err");
    return result;
}

void Process::signal(int number)
{
    if (pid_ > 0) ::kill(pid_, number);
}

FifoReader::FifoReader(const std::filesystem::path& fifo)
    : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    if (fd_ < 0) throw std::runtime_error("cannot open " + fifo.string());
}

FifoReader::~FifoReader() { ::close(fd_); }

bool FifoReader::wait_for_first_byte(int timeout_ms)
{
    // Before a writer has come, a read finds nothing (0 or EAGAIN).
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        char byte = 0;
        if (::read(fd_, &byte, 1) == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string FifoReader::read_to_end()
{
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd)
{
    return Process(argv, cwd).wait();
}

std::vector<std::string> quorvane_argv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{built::quorvane};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult run_quorvane(const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    return run_process(quorvane_argv(args), cwd);
}

ProcessResult run_quorvane_at_most(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                   std::chrono::seconds limit)
{
    return Process(quorvane_argv(args), cwd).wait_at_most(limit);
}

} // namespace qrn::testing
