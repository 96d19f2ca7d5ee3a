#include "qrn-base/log_events.hpp"

#include <array>

namespace qrn::log {
namespace {

// The innermost guard of the thread: guards live on the stack and end in
// the reverse order of their making. A plain pointer, since the Windows
// toolchain frees a thread's storage before it runs the destructors of
// thread_local objects.
thread_local const DefaultSubscriberGuard* thread_default = nullptr;

} // namespace

DefaultSubscriberGuard::DefaultSubscriberGuard(std::shared_ptr<Subscriber> subscriber)
    : subscriber_(std::move(subscriber)), previous_(std::exchange(thread_default, this))
{
}

DefaultSubscriberGuard::~DefaultSubscriberGuard() { thread_default = previous_; }

bool enabled(Level level, std::string_view target)
{
    return thread_default != nullptr && thread_default->subscriber() != nullptr &&
           thread_default->subscriber()->wants_event(level, target);
}

void dispatch(const Event& event)
{
    if (thread_default == nullptr) return;
    // A reference of our own, in case the subscriber changes the default.
    const std::shared_ptr<Subscriber> subscriber = thread_default->subscriber();
    if (subscriber != nullptr && subscriber->wants_event(event.level, event.target)) subscriber->capture_event(event);
}

void emit(Level level, std::string_view target, std::string_view message)
{
    const std::array<Field, 1> fields{Field{"message", message}};
    dispatch(Event{level, target, fields});
}

} // namespace qrn::log
