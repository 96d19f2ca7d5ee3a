#pragma once
// The capture of the engine layer's log events during the synthesis step of
// a build: the events are kept in a shared list while the step runs and
// written into the run log after it, in the order they came.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qrn-base/log_events.hpp"
#include "qrn-base/reporter.hpp"

namespace qrn {

struct CapturedEvent {
    log::Level level = log::Level::Info;
    std::string message;

    friend bool operator==(const CapturedEvent&, const CapturedEvent&) = default;
};

struct SharedEventList {
    std::mutex mutex;
    std::vector<CapturedEvent> events;
};

// Keeps INFO, WARN and ERROR events whose target begins with "qrn_engines",
// each as its level and the text of its "message" field (empty without one).
class EventCapture final : public log::Subscriber {
public:
    explicit EventCapture(std::shared_ptr<SharedEventList> events) : events_(std::move(events)) {}

    bool wants_event(log::Level level, std::string_view target) const override;
    void capture_event(const log::Event& event) noexcept override;

private:
    std::shared_ptr<SharedEventList> events_;
};

// The capture over `events`; the caller makes it a thread's default
// (log::DefaultSubscriberGuard) for as long as it should collect.
std::shared_ptr<log::Subscriber> install_event_capture(std::shared_ptr<SharedEventList> events);

// Takes every event out of the list, leaving it empty.
std::vector<CapturedEvent> take_captured_events(SharedEventList& events);

// Writes the events to the run log in order: WARN as a warning, ERROR as an
// error, anything else as information.
void replay_captured_events(const std::vector<CapturedEvent>& events, Reporter& log);

} // namespace qrn
