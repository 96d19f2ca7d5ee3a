#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int status = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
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
    pid_ = -1;
    ProcessResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(streams_ / "out");
    result.err = read_file(streams_ / "err");
    return result;
}

int open_fifo_writer(const std::filesystem::path& fifo, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        // Without a reader a non-blocking open fails with ENXIO.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void write_and_close(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd)
{
    return Process(argv, cwd).wait();
}

std::vector<std::string> quorvane_argv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{QRN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult run_quorvane(const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    return run_process(quorvane_argv(args), cwd);
}

} // namespace qrn::testing
