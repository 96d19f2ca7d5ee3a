#include "platform/capture_state.hpp"

#include <algorithm>

#include "platform/kept_output.hpp"

namespace qrn::platform {

CaptureState::CaptureState(const CaptureOptions& options) : options_(options)
{
    const auto now = Clock::now();
    if (options.time_limit) deadline_ = now + *options.time_limit;
    if (options.stall_limit) stall_at_ = now + *options.stall_limit;
}

std::function<void(std::string_view)> CaptureState::progress_observer()
{
    if (!options_.progress) return {};
    return [this](std::string_view piece) {
        if (options_.progress(piece)) progressed_ = true;
    };
}

std::optional<RunEnd> CaptureState::due_stop(Clock::time_point now)
{
    if (progressed_ && options_.stall_limit) stall_at_ = now + *options_.stall_limit;
    progressed_ = false;
    if (status_) return std::nullopt;
    if (deadline_ && now >= *deadline_) return RunEnd::timed_out;
    if (stall_at_ && now >= *stall_at_) return RunEnd::stalled;
    return std::nullopt;
}

bool CaptureState::note_stop(RunEnd reason)
{
    if (stop_reason_) return false;
    stop_reason_ = reason;
    return true;
}

void CaptureState::note_exit(ExitStatus status)
{
    status_ = status;
    drain_until_ = Clock::now() + options_.drain_limit;
}

bool CaptureState::done(Clock::time_point now, bool pipes_open)
{
    if (!status_) return false;
    if (!pipes_open) return true;
    // A process the child started still holds a pipe: the child is over,
    // and what that process writes later is not waited for.
    if (now < drain_until_) return false;
    pipes_left_open_ = true;
    return true;
}

std::optional<CaptureState::Clock::time_point> CaptureState::next_due() const
{
    std::optional<Clock::time_point> due;
    const auto earliest = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    if (deadline_ && !status_ && !stop_reason_) earliest(*deadline_);
    if (stall_at_ && !status_ && !stop_reason_) earliest(*stall_at_);
    if (status_) earliest(drain_until_);
    return due;
}

CapturedRun CaptureState::result(KeptOutput& out, KeptOutput& err) const
{
    CapturedRun run;
    run.end = stop_reason_.value_or(RunEnd::finished);
    run.status = *status_;
    run.out = out.take(run.out_cut);
    run.err = err.take(run.err_cut);
    run.pipes_left_open = pipes_left_open_;
    return run;
}

} // namespace qrn::platform
