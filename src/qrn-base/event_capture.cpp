/*
 * Filters engine log events into a mutex-guarded shared list, drains that list in one swap, and
 * replays the drained events to a Reporter by level.
 */
#include "qrn-base/event_capture.hpp"

namespace qrn {
namespace {

constexpr std::string_view engine_target_prefix = "qrn_engines";

} // namespace

bool EventCapture::wants_event(log::Level level, std::string_view target) const
{
    // Any other level is dropped. The target test is a plain string prefix, so a target such as
    // "qrn_engines_x" also passes.
    const bool level_kept = level == log::Level::Info || level == log::Level::Warn || level == log::Level::Error;
    return level_kept && target.starts_with(engine_target_prefix);
}

void EventCapture::capture_event(const log::Event& event) noexcept
{
    // The body runs inside try because the function is noexcept, and an escaping exception would
    // end the program.
    try {
        std::string message;
        for (const log::Field& field : event.fields)
            if (field.name == "message") message.assign(field.value);
        // The text is built before the lock, so the lock covers only the push.
        const std::lock_guard lock(events_->mutex);
        events_->events.push_back(CapturedEvent{event.level, std::move(message)});
    } catch (...) {
        // Out of memory: the event is lost, the step goes on.
    }
}

std::shared_ptr<log::Subscriber> install_event_capture(std::shared_ptr<SharedEventList> events)
{
    return std::make_shared<EventCapture>(std::move(events));
}

std::vector<CapturedEvent> take_captured_events(SharedEventList& events)
{
    const std::lock_guard lock(events.mutex);
    // The swap happens under the lock, so events captured afterwards start a fresh list.
    return std::exchange(events.events, {});
}

void replay_captured_events(const std::vector<CapturedEvent>& events, Reporter& log)
{
    for (const CapturedEvent& event : events) {
        switch (event.level) {
        case log::Level::Warn: log.warn(event.message); break;
        case log::Level::Error: log.error(event.message); break;
        default: log.info(event.message); break;
        }
    }
}

} // namespace qrn
