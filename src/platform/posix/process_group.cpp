#include "platform/process_group.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/spawn.hpp"

namespace qrn::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// 0, 1 and negative ids mean "my group", "everyone" or a group for kill(2).
bool is_foreign_group(ProcessId group) { return group > 1 && group != ::getpgrp(); }

IoResult<void> signal_group(ProcessId group, int signal)
{
    if (!is_foreign_group(group)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (::kill(-group, signal) != 0) return std::unexpected(last_error());
    return {};
}

bool exists(pid_t target)
{
    // EPERM: it exists but belongs to someone else.
    return ::kill(target, 0) == 0 || errno == EPERM;
}

// Sleeps until the child ends or the time is up; without a process
// descriptor the caller's polling does the waiting.
void sleep_until_ended(ProcessId child, std::chrono::milliseconds limit)
{
    const File handle = open_process_handle(child);
    if (!handle.is_open()) {
        std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10)));
        return;
    }
    pollfd entry{handle.native_handle(), POLLIN, 0};
    (void)::poll(&entry, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(limit.count(), INT_MAX)));
}

} // namespace

IoResult<ProcessId> start_in_own_group(const ChildCommand& command)
{
    auto null_device = open_null_device();
    if (!null_device) return std::unexpected(null_device.error());
    const int null_fd = null_device->native_handle();
    auto pid = spawn_child(command, {null_fd, null_fd, null_fd}, true);
    if (!pid) return std::unexpected(pid.error());
    return static_cast<ProcessId>(*pid);
}

IoResult<void> terminate_group(ProcessId group) { return signal_group(group, SIGTERM); }

IoResult<void> kill_group(ProcessId group) { return signal_group(group, SIGKILL); }

bool process_alive(ProcessId process) { return process > 0 && exists(process); }

bool group_alive(ProcessId group) { return group > 1 && exists(-group); }

IoResult<std::optional<ExitStatus>> reap_if_ended(ProcessId child)
{
    if (child <= 0) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) return exit_status_from(status);
        if (reaped == 0) return std::optional<ExitStatus>{};
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

IoResult<std::optional<ExitStatus>> wait_for_exit(ProcessId child, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto status = reap_if_ended(child);
        if (!status || *status) return status;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return status;
        sleep_until_ended(child, left);
    }
}

} // namespace qrn::platform
