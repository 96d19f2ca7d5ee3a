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

#include "platform/capture_state.hpp"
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
        : pid_(pid), options_(options), state_(options),
          out_(std::move(out), options.stdout_cap, options.stdout_sink, state_.progress_observer()),
          err_(std::move(err), options.stderr_cap), waker_(options.cancel), child_(open_process_handle(pid))
    {
    }

    IoResult<CapturedRun> run();

private:
    enum Slot { out_slot, err_slot, child_slot, stop_slot, slot_count };

    void act_on_time(Clock::time_point now);
    int poll_timeout(Clock::time_point now) const;
    std::array<pollfd, slot_count> poll_set() const;
    IoResult<void> handle(const std::array<pollfd, slot_count>& ready);
    void begin_stop(RunEnd reason);
    void send(int signal) const { (void)::kill(options_.own_process_group ? -pid_ : pid_, signal); }
    CapturedRun finish();
    std::unexpected<std::error_code> abandon(std::error_code error);

    pid_t pid_;
    const CaptureOptions& options_;
    CaptureState state_;
    CapturedStream out_;
    CapturedStream err_;
    StopWaker waker_;
    File child_;
    std::optional<Clock::time_point> kill_at_;
};

IoResult<CapturedRun> CaptureLoop::run()
{
    for (;;) {
        const auto now = Clock::now();
        act_on_time(now);
        if (state_.done(now, out_.is_open() || err_.is_open())) return finish();
        auto ready = poll_set();
        if (::poll(ready.data(), ready.size(), poll_timeout(now)) < 0) {
            if (errno == EINTR) continue;
            return abandon(last_error());
        }
        if (auto handled = handle(ready); !handled) return abandon(handled.error());
    }
}

void CaptureLoop::act_on_time(Clock::time_point now)
{
    if (const auto reason = state_.due_stop(now)) begin_stop(*reason);
    if (kill_at_ && now >= *kill_at_) {
        send(SIGKILL);
        kill_at_.reset();
    }
}

int CaptureLoop::poll_timeout(Clock::time_point now) const
{
    std::optional<Clock::time_point> wake = state_.next_due();
    const auto earliest = [&wake](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
    if (kill_at_) earliest(*kill_at_);
    // Without a process descriptor the child's end is looked for in rounds.
    if (!state_.status() && !child_.is_open()) earliest(now + std::chrono::milliseconds(10));
    return wake ? milliseconds_until(now, *wake) : -1;
}

std::array<pollfd, CaptureLoop::slot_count> CaptureLoop::poll_set() const
{
    std::array<pollfd, slot_count> set{};
    set[out_slot] = {out_.poll_handle(), POLLIN, 0};
    set[err_slot] = {err_.poll_handle(), POLLIN, 0};
    set[child_slot] = {state_.status() ? -1 : child_.native_handle(), POLLIN, 0};
    set[stop_slot] = {state_.stopping() ? -1 : waker_.poll_handle(), POLLIN, 0};
    return set;
}

IoResult<void> CaptureLoop::handle(const std::array<pollfd, slot_count>& ready)
{
    if (ready[out_slot].revents != 0) out_.read_ready();
    if (ready[err_slot].revents != 0) err_.read_ready();
    if (out_.over_limit() || err_.over_limit()) begin_stop(RunEnd::output_over_limit);
    if (ready[stop_slot].revents != 0) begin_stop(RunEnd::cancelled);
    if (state_.status() || (child_.is_open() && ready[child_slot].revents == 0)) return {};
    auto status = observe_exit(pid_);
    if (!status) return std::unexpected(status.error());
    if (*status) state_.note_exit(**status);
    return {};
}

void CaptureLoop::begin_stop(RunEnd reason)
{
    if (!state_.note_stop(reason)) return;
    if (state_.status() && !options_.own_process_group) return;
    send(SIGTERM);
    kill_at_ = Clock::now() + options_.stop_grace;
}

CapturedRun CaptureLoop::finish()
{
    // A stopped group is ended whole, the processes the child left included.
    if (state_.stopping() && options_.own_process_group) send(SIGKILL);
    reap(pid_);
    return state_.result(out_.kept(), err_.kept());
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
