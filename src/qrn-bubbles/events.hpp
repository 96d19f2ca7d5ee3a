#pragma once
// The editor server's log messages on their way to the run log: any thread
// sends, only the request loop receives, and the loop alone writes the log.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

inline constexpr std::uint64_t EVENT_INFO = 0;
inline constexpr std::uint64_t EVENT_WARN = 1;
inline constexpr std::uint64_t EVENT_ERROR = 2;

struct ServerEvent {
    std::uint64_t level = EVENT_INFO; // any value above 1 is an error
    std::string message;

    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

// Unbounded and first-in first-out; sending never blocks. Once the receiver
// has closed it, what is sent is dropped.
class EventChannel {
public:
    void send(ServerEvent event)
    {
        std::lock_guard lock(mutex_);
        if (!closed_) queue_.push_back(std::move(event));
    }
    std::optional<ServerEvent> try_receive()
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        ServerEvent event = std::move(queue_.front());
        queue_.pop_front();
        return event;
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<ServerEvent> queue_;
    bool closed_ = false;
};

using EventSender = std::shared_ptr<EventChannel>;

inline void emit_event(const EventSender& sender, ServerEvent event)
{
    if (sender) sender->send(std::move(event));
}

// The text on one log line: line breaks, tabs, NUL and other control
// characters, C1 ones (U+0080 to U+009F) and stray bytes 0x80 to 0x9F
// included, written as backslash escapes (\n, \t, \r, \0, \u{1b}, \u{9b}),
// and with `quote` also the quotation mark and the backslash escaped.
std::string escape_for_log(std::string_view text, bool quote);

} // namespace qrn
