#include "qrn-base/utc_time.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(UtcTime, CivilDatesAcrossTheLeapRules)
{
    const struct {
        std::int64_t seconds;
        const char* log;
        const char* compact;
    } cases[] = {
        {0, "1970-01-01 00:00:00(UTC)", "19700101T000000"},
        {86399, "1970-01-01 23:59:59(UTC)", "19700101T235959"},
        {1741503902, "2025-03-09 07:05:02(UTC)", "20250309T070502"},
        {951825600, "2000-02-29 12:00:00(UTC)", "20000229T120000"}, // divisible by 400: a leap year
        {4107542399, "2100-02-28 23:59:59(UTC)", "21000228T235959"}, // divisible by 100 only: no 29th
        {4107542400, "2100-03-01 00:00:00(UTC)", "21000301T000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_time(c.seconds), c.log) << c.seconds;
        EXPECT_EQ(format_compact_stamp(c.seconds), c.compact) << c.seconds;
    }
}

TEST(UtcTime, NowIsAfter2020AndStampHasFifteenCharacters)
{
    EXPECT_GT(unix_seconds_now(), 1577836800);
    const std::string stamp = utc_stamp_compact();
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], 'T');
}

} // namespace
} // namespace qrn
