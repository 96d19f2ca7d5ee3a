#include "qrn-bubbles/refusal_log.hpp"

#include <fmt/format.h>

namespace qrn {

RefusalLog::RefusalLog(EventSender events, Clock clock) : events_(std::move(events)), clock_(std::move(clock)) {}

void RefusalLog::close_minute(std::chrono::steady_clock::time_point now, bool ending)
{
    if (!minute_start_ || (!ending && now - *minute_start_ < std::chrono::minutes(1))) return;
    if (left_out_ > 0)
        emit_event(events_, {EVENT_WARN, fmt::format("拒否した要求 {} 件を記録しませんでした(1 分に {} 件まで)",
                                                     left_out_, REFUSAL_LINES_PER_MINUTE)});
    minute_start_.reset();
    logged_ = 0;
    left_out_ = 0;
}

void RefusalLog::refused(std::string line)
{
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    close_minute(now, false);
    if (!minute_start_) minute_start_ = now;
    if (logged_ < REFUSAL_LINES_PER_MINUTE) {
        ++logged_;
        emit_event(events_, {EVENT_WARN, std::move(line)});
    } else {
        ++left_out_;
    }
}

void RefusalLog::flush(bool ending)
{
    std::lock_guard lock(mutex_);
    close_minute(clock_(), ending);
}

} // namespace qrn
