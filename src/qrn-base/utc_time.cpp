/*
 * Turns Unix seconds into a proleptic Gregorian UTC date and time with integer arithmetic, then
 * formats it two ways. The clock reading clamps times before the epoch to 0.
 */
#include "qrn-base/utc_time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace qrn {
namespace {

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, so the second before the epoch
// reads as 23:59:59 of the day before.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

std::int64_t unix_seconds_now()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

UtcTime utc_time_from_unix(std::int64_t seconds)
{
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t of_day = seconds - days * 86400;

    // Days to a civil date in 400-year eras counted from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // yoe is the year within the 400-year era, corrected for leap days. doy counts from 1 March,
    // so February's leap day falls last.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp 10 and 11 are January and February of the next civil year, hence the +1 below. Seconds 0
    // give z 719468, era 4, doy 306, mp 10, so the result is 1970-01-01.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    return UtcTime{year,
                   static_cast<unsigned>(month),
                   static_cast<unsigned>(day),
                   static_cast<unsigned>(of_day / 3600),
                   static_cast<unsigned>(of_day % 3600 / 60),
                   static_cast<unsigned>(of_day % 60)};
}

std::string format_log_time(std::int64_t seconds)
{
    const UtcTime t = utc_time_from_unix(seconds);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}(UTC)", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string format_compact_stamp(std::int64_t seconds)
{
    const UtcTime t = utc_time_from_unix(seconds);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string utc_stamp_compact() { return format_compact_stamp(unix_seconds_now()); }

} // namespace qrn
