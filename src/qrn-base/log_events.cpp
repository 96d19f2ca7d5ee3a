#include "qrn-base/log_events.hpp"

#include <array>

namespace qrn::log {
namespace {

thread_local std::shared_ptr<Subscriber> thread_default;

} // namespace

DefaultSubscriberGuard::DefaultSubscriberGuard(std::shared_ptr<Subscriber> subscriber)
    : previous_(std::exchange(thread_default, std::move(subscriber)))
{
}

DefaultSubscriberGuard::~DefaultSubscriberGuard() { thread_default = std::move(previous_); }

bool enabled(Level level, std::string_view target)
{
    return thread_default != nullptr && thread_default->wants_event(level, target);
}

void dispatch(const Event& event)
{
    // A reference of our own, in case the subscriber changes the default.
    const std::shared_ptr<Subscriber> subscriber = thread_default;
    if (subscriber != nullptr && subscriber->wants_event(event.level, event.target)) subscriber->capture_event(event);
}

void emit(Level level, std::string_view target, std::string_view message)
{
    const std::array<Field, 1> fields{Field{"message", message}};
    dispatch(Event{level, target, fields});
}

} // namespace qrn::log
