#pragma once
// The log lines of refused requests, at most 100 a minute: anyone can send
// requests without the token, and the log must not fill the disk. Past the
// limit the lines are only counted, and once the minute is over one line
// says how many were left out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "qrn-bubbles/events.hpp"

namespace qrn {

inline constexpr std::size_t REFUSAL_LINES_PER_MINUTE = 100;

class RefusalLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RefusalLog(EventSender events, Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Sends the warning, or counts it when this minute's lines are used up.
    void refused(std::string line);
    // Sends the line of those left out once their minute is over; with
    // `ending`, at once.
    void flush(bool ending);

private:
    void close_minute(std::chrono::steady_clock::time_point now, bool ending);

    std::mutex mutex_;
    EventSender events_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> minute_start_;
    std::size_t logged_ = 0;
    std::size_t left_out_ = 0;
};

} // namespace qrn
