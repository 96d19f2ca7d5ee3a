#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/captured_stream.hpp"
#include "platform/posix/descriptors.hpp"
#include "platform/posix/spawn.hpp"

namespace qrn::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::error_code last_error() { return {errno, std::system_category()}; }

// Whether the child has ended, without reaping it: while it stays a zombie
// its id, and the id of its group, cannot be given to another process, so
// signals sent to either cannot reach a stranger.
IoResult<std::optional<ExitStatus>> observe_exit(pid_t pid)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            if (info.si_pid != pid) return std::optional<ExitStatus>{};
            if (info.si_code == CLD_EXITED) return ExitStatus{ExitStatus::Kind::exited, info.si_status};
            return ExitStatus{ExitStatus::Kind::signalled, info.si_status};
        }
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int milliseconds_until(Clock::time_point now, Clock::time_point then)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// Makes a stop request readable on a descriptor that poll(2) watches.
class StopWaker {
public:
    explicit StopWaker(const std::stop_token& token)
    {
        if (!token.stop_possible()) return;
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return;
        event_ = File::adopt(fd);
        callback_.emplace(token, Wake{fd});
    }
    int poll_handle() const { return event_.is_open() ? event_.native_handle() : -1; }

private:
    struct Wake {
        int fd;
        void operator()() const
        {
            const std::uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        }
    };
    File event_;
    std::optional<std::stop_callback<Wake>> callback_;
};

class CaptureLoop {
public:
    CaptureLoop(pid_t pid, File out, File err, const CaptureOptions& options)
        : pid_(pid), options_(options),
          out_(std::move(out), options.stdout_cap, options.stdout_sink, progress_observer()),
          err_(std::move(err), options.stderr_cap), waker_(options.cancel), child_(open_process_handle(pid))
    {
        const auto now = Clock::now();
        if (options.time_limit) deadline_ = now + *options.time_limit;
        if (options.stall_limit) stall_at_ = now + *options.stall_limit;
    }

    IoResult<CapturedRun> run();

private:
    enum Slot { out_slot, err_slot, child_slot, stop_slot, slot_count };

    void act_on_time(Clock::time_point now);
    bool done(Clock::time_point now);
    int poll_timeout(Clock::time_point now) const;
    std::array<pollfd, slot_count> poll_set() const;
    IoResult<void> handle(const std::array<pollfd, slot_count>& ready);
    void begin_stop(RunEnd reason);
    void send(int signal) const { (void)::kill(options_.own_process_group ? -pid_ : pid_, signal); }
    CapturedRun finish();
    std::unexpected<std::error_code> abandon(std::error_code error);
    std::function<void(std::string_view)> progress_observer();

    pid_t pid_;
    const CaptureOptions& options_;
    CapturedStream out_;
    CapturedStream err_;
    StopWaker waker_;
    File child_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> stall_at_;
    bool progressed_ = false;
    std::optional<ExitStatus> status_;
    std::optional<RunEnd> stop_reason_;
    std::optional<Clock::time_point> kill_at_;
    Clock::time_point drain_until_{};
    bool pipes_left_open_ = false;
};

IoResult<CapturedRun> CaptureLoop::run()
{
    for (;;) {
        const auto now = Clock::now();
        act_on_time(now);
        if (done(now)) return finish();
        auto ready = poll_set();
        if (::poll(ready.data(), ready.size(), poll_timeout(now)) < 0) {
            if (errno == EINTR) continue;
            return abandon(last_error());
        }
        if (auto handled = handle(ready); !handled) return abandon(handled.error());
    }
}

std::function<void(std::string_view)> CaptureLoop::progress_observer()
{
    if (!options_.progress) return {};
    return [this](std::string_view piece) {
        if (options_.progress(piece)) progressed_ = true;
    };
}

void CaptureLoop::act_on_time(Clock::time_point now)
{
    if (progressed_ && options_.stall_limit) stall_at_ = now + *options_.stall_limit;
    progressed_ = false;
    if (!status_ && deadline_ && now >= *deadline_) begin_stop(RunEnd::timed_out);
    if (!status_ && stall_at_ && now >= *stall_at_) begin_stop(RunEnd::stalled);
    if (kill_at_ && now >= *kill_at_) {
        send(SIGKILL);
        kill_at_.reset();
    }
}

bool CaptureLoop::done(Clock::time_point now)
{
    if (!status_) return false;
    if (!out_.is_open() && !err_.is_open()) return true;
    // A process the child started still holds a pipe: the child is over,
    // and what that process writes later is not waited for.
    if (now < drain_until_) return false;
    pipes_left_open_ = true;
    return true;
}

int CaptureLoop::poll_timeout(Clock::time_point now) const
{
    std::optional<Clock::time_point> wake;
    const auto earliest = [&wake](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
    if (deadline_ && !status_ && !stop_reason_) earliest(*deadline_);
    if (stall_at_ && !status_ && !stop_reason_) earliest(*stall_at_);
    if (kill_at_) earliest(*kill_at_);
    if (status_) earliest(drain_until_);
    // Without a process descriptor the child's end is looked for in rounds.
    if (!status_ && !child_.is_open()) earliest(now + std::chrono::milliseconds(10));
    return wake ? milliseconds_until(now, *wake) : -1;
}

std::array<pollfd, CaptureLoop::slot_count> CaptureLoop::poll_set() const
{
    std::array<pollfd, slot_count> set{};
    set[out_slot] = {out_.poll_handle(), POLLIN, 0};
    set[err_slot] = {err_.poll_handle(), POLLIN, 0};
    set[child_slot] = {status_ ? -1 : child_.native_handle(), POLLIN, 0};
    set[stop_slot] = {stop_reason_ ? -1 : waker_.poll_handle(), POLLIN, 0};
    return set;
}

IoResult<void> CaptureLoop::handle(const std::array<pollfd, slot_count>& ready)
{
    if (ready[out_slot].revents != 0) out_.read_ready();
    if (ready[err_slot].revents != 0) err_.read_ready();
    if (out_.over_limit() || err_.over_limit()) begin_stop(RunEnd::output_over_limit);
    if (ready[stop_slot].revents != 0) begin_stop(RunEnd::cancelled);
    if (status_ || (child_.is_open() && ready[child_slot].revents == 0)) return {};
    auto status = observe_exit(pid_);
    if (!status) return std::unexpected(status.error());
    if (*status) {
        status_ = *status;
        drain_until_ = Clock::now() + options_.drain_limit;
    }
    return {};
}

void CaptureLoop::begin_stop(RunEnd reason)
{
    if (stop_reason_) return;
    stop_reason_ = reason;
    if (status_ && !options_.own_process_group) return;
    send(SIGTERM);
    kill_at_ = Clock::now() + options_.stop_grace;
}

CapturedRun CaptureLoop::finish()
{
    // A stopped group is ended whole, the processes the child left included.
    if (stop_reason_ && options_.own_process_group) send(SIGKILL);
    reap(pid_);
    CapturedRun run;
    run.end = stop_reason_.value_or(RunEnd::finished);
    run.status = *status_;
    run.out = out_.take(run.out_cut);
    run.err = err_.take(run.err_cut);
    run.pipes_left_open = pipes_left_open_;
    return run;
}

std::unexpected<std::error_code> CaptureLoop::abandon(std::error_code error)
{
    send(SIGKILL);
    reap(pid_);
    return std::unexpected(error);
}

} // namespace

IoResult<CapturedRun> run_captured(const ChildCommand& command, const CaptureOptions& options)
{
    if (options.cancel.stop_requested()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    auto null_device = open_null_device();
    if (!null_device) return std::unexpected(null_device.error());
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    const ChildStreams streams{null_device->native_handle(), out->write.native_handle(), err->write.native_handle()};
    auto pid = spawn_child(command, streams, options.own_process_group);
    if (!pid) return std::unexpected(pid.error());
    // Only the child may hold the writing ends, or the pipes never end.
    (void)out->write.close();
    (void)err->write.close();
    (void)null_device->close();
    return CaptureLoop(*pid, std::move(out->read), std::move(err->read), options).run();
}

} // namespace qrn::platform
