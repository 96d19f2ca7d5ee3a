#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/capture_state.hpp"
#include "platform/kept_output.hpp"
#include "platform/windows/child_job.hpp"
#include "platform/windows/pipe_readers.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using Clock = std::chrono::steady_clock;
using windows::last_error;
using windows::PipeReaders;
using windows::UniqueHandle;

// The code every process of a stopped child's job ends with.
constexpr UINT stopped_code = 1;

DWORD milliseconds_until(Clock::time_point now, Clock::time_point then)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, INFINITE - 1));
}

IoResult<UniqueHandle> make_event()
{
    UniqueHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) return std::unexpected(last_error());
    return event;
}

struct Pipe {
    UniqueHandle read;
    UniqueHandle write;
};

// Neither end is inheritable: the child gets its copy of the writing end
// through the start alone.
IoResult<Pipe> make_pipe()
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(last_error());
    return Pipe{UniqueHandle(read), UniqueHandle(write)};
}

IoResult<UniqueHandle> open_null_device()
{
    UniqueHandle null(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr));
    if (!null) return std::unexpected(last_error());
    return null;
}

class CaptureLoop {
public:
    CaptureLoop(windows::JobChild child, HANDLE wake, HANDLE stop, const CaptureOptions& options)
        : child_(std::move(child)), wake_(wake), stop_(stop), state_(options), readers_(wake),
          kept_{KeptOutput(options.stdout_cap, options.stdout_sink, state_.progress_observer()),
                KeptOutput(options.stderr_cap)},
          cancel_(options.cancel)
    {
    }
    // The readers end only once nothing holds the pipes.
    ~CaptureLoop() { end_job(); }

    IoResult<CapturedRun> run(UniqueHandle out, UniqueHandle err);

private:
    IoResult<void> wait(Clock::time_point now);
    void take_pieces();
    IoResult<void> look_at_child();
    void begin_stop(RunEnd reason);
    void end_job() { ::TerminateJobObject(child_.job.get(), stopped_code); }

    windows::JobChild child_;
    HANDLE wake_;
    HANDLE stop_;
    CaptureState state_;
    PipeReaders readers_;
    std::array<KeptOutput, 2> kept_;
    std::array<bool, 2> open_{true, true};
    std::stop_token cancel_;
};

IoResult<CapturedRun> CaptureLoop::run(UniqueHandle out, UniqueHandle err)
{
    if (auto started = readers_.start(std::move(out), std::move(err)); !started)
        return std::unexpected(started.error());
    for (;;) {
        const auto now = Clock::now();
        if (const auto reason = state_.due_stop(now)) begin_stop(*reason);
        if (state_.done(now, open_[0] || open_[1])) return state_.result(kept_[0], kept_[1]);
        if (auto waited = wait(now); !waited) return std::unexpected(waited.error());
        take_pieces();
        if (kept_[0].over_limit() || kept_[1].over_limit()) begin_stop(RunEnd::output_over_limit);
        if (cancel_.stop_requested()) begin_stop(RunEnd::cancelled);
        if (auto looked = look_at_child(); !looked) return std::unexpected(looked.error());
    }
}

IoResult<void> CaptureLoop::wait(Clock::time_point now)
{
    std::array<HANDLE, 3> handles{wake_};
    DWORD count = 1;
    if (!state_.status()) handles[count++] = child_.process.get();
    if (!state_.stopping() && stop_ != nullptr) handles[count++] = stop_;
    const auto due = state_.next_due();
    if (::WaitForMultipleObjects(count, handles.data(), FALSE, due ? milliseconds_until(now, *due) : INFINITE) ==
        WAIT_FAILED)
        return std::unexpected(last_error());
    return {};
}

void CaptureLoop::take_pieces()
{
    for (PipeReaders::Piece& piece : readers_.take()) {
        if (!open_[piece.stream]) continue;
        if (piece.bytes.empty()) {
            open_[piece.stream] = false;
        } else if (!kept_[piece.stream].add(piece.bytes)) {
            open_[piece.stream] = false;
            readers_.drop(piece.stream);
        }
    }
}

IoResult<void> CaptureLoop::look_at_child()
{
    if (state_.status()) return {};
    const DWORD state = ::WaitForSingleObject(child_.process.get(), 0);
    if (state == WAIT_TIMEOUT) return {};
    DWORD code = 0;
    if (state != WAIT_OBJECT_0 || !::GetExitCodeProcess(child_.process.get(), &code))
        return std::unexpected(last_error());
    state_.note_exit(ExitStatus{ExitStatus::Kind::exited, static_cast<int>(code)});
    return {};
}

// Windows has no polite request to end: the job, and with it every process
// the child started, ends at once.
void CaptureLoop::begin_stop(RunEnd reason)
{
    if (state_.note_stop(reason)) end_job();
}

// Makes a stop request wake the wait.
class StopEvent {
public:
    explicit StopEvent(const std::stop_token& token)
    {
        if (!token.stop_possible()) return;
        event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (event_) callback_.emplace(token, Set{event_.get()});
    }
    HANDLE get() const { return event_.get(); }

private:
    struct Set {
        HANDLE event;
        void operator()() const { ::SetEvent(event); }
    };
    UniqueHandle event_;
    std::optional<std::stop_callback<Set>> callback_;
};

} // namespace

IoResult<CapturedRun> run_captured(const ChildCommand& command, const CaptureOptions& options)
{
    if (options.cancel.stop_requested()) return std::unexpected(os_error_for(std::errc::operation_canceled));
    auto null_device = open_null_device();
    if (!null_device) return std::unexpected(null_device.error());
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    auto wake = make_event();
    if (!wake) return std::unexpected(wake.error());
    const StopEvent stop(options.cancel);
    const windows::ChildStreams streams{null_device->get(), out->write.get(), err->write.get()};
    auto child = windows::start_in_job(command, streams);
    if (!child) return std::unexpected(child.error());
    // Only the child may hold the writing ends, or the pipes never end.
    out->write.reset();
    err->write.reset();
    CaptureLoop loop(std::move(*child), wake->get(), stop.get(), options);
    return loop.run(std::move(out->read), std::move(err->read));
}

} // namespace qrn::platform
