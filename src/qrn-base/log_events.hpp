#pragma once
// Log events of the libraries that work on the tool's behalf during a long
// step (the speech engines): each event has a level, a target naming the
// module that emits it, and named fields. The calling thread's default
// subscriber receives it; with none, the event is dropped, so no library
// prints anything of its own accord.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qrn::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string_view name;
    std::string_view value;
};

struct Event {
    Level level = Level::Info;
    std::string_view target;
    std::span<const Field> fields;
};

class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual bool wants_event(Level level, std::string_view target) const = 0;
    // Called only for events that wants_event accepted; never throws.
    virtual void capture_event(const Event& event) noexcept = 0;

protected:
    Subscriber() = default;
    Subscriber(const Subscriber&) = default;
    Subscriber& operator=(const Subscriber&) = default;
};

// Makes `subscriber` the calling thread's default while the guard lives; the
// previous default, usually none, comes back afterwards. A thread's guards
// end in the reverse order of their making, as objects on its stack do.
class DefaultSubscriberGuard {
public:
    explicit DefaultSubscriberGuard(std::shared_ptr<Subscriber> subscriber);
    ~DefaultSubscriberGuard();
    DefaultSubscriberGuard(const DefaultSubscriberGuard&) = delete;
    DefaultSubscriberGuard& operator=(const DefaultSubscriberGuard&) = delete;

    const std::shared_ptr<Subscriber>& subscriber() const { return subscriber_; }

private:
    std::shared_ptr<Subscriber> subscriber_;
    // The guard whose subscriber was the default before this one, if any.
    const DefaultSubscriberGuard* previous_;
};

// Whether the thread's default subscriber takes events of this level and target.
bool enabled(Level level, std::string_view target);

// Hands the event to the thread's default subscriber, if it wants it.
void dispatch(const Event& event);

// An event with the one field "message".
void emit(Level level, std::string_view target, std::string_view message);

// The same, the message formatted only when someone listens.
template <class... Args>
void emitf(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    if (enabled(level, target)) emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace qrn::log
