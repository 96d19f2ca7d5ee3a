#pragma once
// UTC date and time from the system clock, for the run log's header and the
// time stamps in backup names. The calendar is proleptic Gregorian.

#include <cstdint>
#include <string>

namespace qrn {

struct UtcTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Whole seconds since 1970-01-01 00:00:00 UTC; a clock set earlier gives 0.
std::int64_t unix_seconds_now();
UtcTime utc_time_from_unix(std::int64_t seconds);

// "2025-03-09 07:05:02(UTC)"
std::string format_log_time(std::int64_t seconds);
// "20250309T070502"
std::string format_compact_stamp(std::int64_t seconds);
// The compact stamp of the current time.
std::string utc_stamp_compact();

} // namespace qrn
