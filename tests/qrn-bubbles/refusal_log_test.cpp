// The log of refused requests: at most 100 lines a minute, then one line
// with the number left out; and what a refused request may put on a line.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qrn-bubbles/events.hpp"
#include "qrn-bubbles/refusal_log.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

std::vector<ServerEvent> drain(EventChannel& channel)
{
    std::vector<ServerEvent> out;
    while (auto event = channel.try_receive()) out.push_back(std::move(*event));
    return out;
}

TEST(RefusalLog, HundredLinesAMinuteThenTheNumberLeftOut)
{
    auto events = std::make_shared<EventChannel>();
    Time now{};
    RefusalLog log(events, [&] { return now; });
    for (int i = 0; i < 130; ++i) log.refused(fmt::format("403 GET /{}: x", i));
    log.flush(false); // the minute is not over: nothing more yet
    auto lines = drain(*events);
    ASSERT_EQ(lines.size(), REFUSAL_LINES_PER_MINUTE);
    EXPECT_EQ(lines.front(), (ServerEvent{EVENT_WARN, "403 GET /0: x"}));
    EXPECT_EQ(lines.back().message, "403 GET /99: x");

    now += 59s;
    log.refused("403 GET /late: x"); // still the same minute: left out
    log.flush(false);
    EXPECT_TRUE(drain(*events).empty());

    now += 1s;
    log.flush(false);
    EXPECT_EQ(drain(*events),
              (std::vector<ServerEvent>{{EVENT_WARN, "拒否した要求 31 件を記録しませんでした(1 分に 100 件まで)"}}));

    // A new minute begins with the next refusal; its count starts afresh.
    now += 10min;
    for (int i = 0; i < 101; ++i) log.refused("403 GET /again: x");
    now += 1min;
    log.refused("403 GET /next: x"); // closes that minute first
    lines = drain(*events);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[100].message, "拒否した要求 1 件を記録しませんでした(1 分に 100 件まで)");
    EXPECT_EQ(lines[101].message, "403 GET /next: x");

    // A minute without any left out leaves no line; at the end the count
    // goes out at once.
    now += 1min;
    for (int i = 0; i < 105; ++i) log.refused("403 GET /last: x");
    lines = drain(*events);
    ASSERT_EQ(lines.size(), REFUSAL_LINES_PER_MINUTE);
    EXPECT_EQ(lines.front().message, "403 GET /last: x");
    log.flush(true);
    EXPECT_EQ(drain(*events), (std::vector<ServerEvent>{{EVENT_WARN, "拒否した要求 5 件を記録しませんでした(1 分に 100 件まで)"}}));
    log.flush(true);
    EXPECT_TRUE(drain(*events).empty());
}

TEST(LogEscape, C1ControlsAndTheirStrayBytesAreEscaped)
{
    struct Row {
        std::string text;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"\xC2\x85\xC2\x9B" "2J", "\\u{85}\\u{9b}2J"},          // NEL and CSI as UTF-8
        {"\x9B" "31m\x80", "\\u{9b}31m\\u{80}"},                 // stray bytes
        {"\xC2\xA0\xE3\x81\x82\xE2\x80\x9C", "\xC2\xA0\xE3\x81\x82\xE2\x80\x9C"}, // text whose bytes hold 0x80-0x9F
        {"\xE3\x81", "\xE3\\u{81}"},                              // a cut sequence: its bytes one by one
        {"\xFF\xA0", "\xFF\xA0"},                                 // other stray bytes are no control
    };
    for (const auto& row : rows) EXPECT_EQ(escape_for_log(row.text, false), row.logged) << row.logged;
}

} // namespace
} // namespace qrn
