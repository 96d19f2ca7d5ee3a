#pragma once
// The course of one captured run that every system shares: its time
// limits, the stall watch, the child's end, the drain of its pipes and the
// result.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/kept_output.hpp"
#include "platform/process.hpp"

namespace qrn::platform {

class CaptureState {
public:
    using Clock = std::chrono::steady_clock;

    explicit CaptureState(const CaptureOptions& options);
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // Hands each piece of standard output to the progress watcher (none
    // without one); a piece that shows progress moves the stall limit on.
    std::function<void(std::string_view)> progress_observer();
    // The stop that time calls for now, while the child runs.
    std::optional<RunEnd> due_stop(Clock::time_point now);
    // Notes why the child is stopped; false when it is already stopping.
    bool note_stop(RunEnd reason);
    bool stopping() const { return stop_reason_.has_value(); }
    // Notes the child's end; its pipes are waited for until the drain limit.
    void note_exit(ExitStatus status);
    const std::optional<ExitStatus>& status() const { return status_; }
    // The child has ended, and its pipes have too or the drain limit has
    // passed (then left open).
    bool done(Clock::time_point now, bool pipes_open);
    // The next moment at which time calls for something; nullopt for none.
    std::optional<Clock::time_point> next_due() const;
    // The run's result once done.
    CapturedRun result(KeptOutput& out, KeptOutput& err) const;

private:
    const CaptureOptions& options_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> stall_at_;
    bool progressed_ = false;
    std::optional<ExitStatus> status_;
    std::optional<RunEnd> stop_reason_;
    Clock::time_point drain_until_{};
    bool pipes_left_open_ = false;
};

} // namespace qrn::platform
