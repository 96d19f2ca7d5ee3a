/*
 * Tests a log subscriber that copies engine events into a shared list. install_event_capture
 * builds the subscriber, and a DefaultSubscriberGuard makes it the calling thread's default for
 * its scope, restoring the earlier default when that scope ends. Only Info, Warn and Error events
 * whose target begins with the bytes "qrn_engines" are kept, in the order they were emitted.
 * take_captured_events drains the list, and replay_captured_events sends each captured event to
 * the Reporter call for its level.
 */
#include "qrn-base/event_capture.hpp"

#include <array>
#include <thread>

#include <gtest/gtest.h>

namespace qrn {
namespace {

using log::Level;

// Records each call as its level word, a space and the message, so both the order and the chosen
// call can be compared.
struct RecordingReporter final : Reporter {
    std::vector<std::string> lines;
    void info(std::string_view message) override { lines.push_back("INFO " + std::string(message)); }
    void warn(std::string_view message) override { lines.push_back("WARN " + std::string(message)); }
    void error(std::string_view message) override { lines.push_back("ERROR " + std::string(message)); }
};

class EventCaptureTest : public ::testing::Test {
protected:
    // Each test gets a fresh list, shared with the subscriber that fills it.
    std::shared_ptr<SharedEventList> list = std::make_shared<SharedEventList>();
};

TEST_F(EventCaptureTest, KeepsEngineEventsOfTheThreeLevelsInOrder)
{
    {
        const log::DefaultSubscriberGuard guard(install_event_capture(list));
        log::emit(Level::Info, "qrn_engines::process", "one");
        log::emit(Level::Warn, "qrn_engines::http_engine", "two");
        log::emit(Level::Debug, "qrn_engines::process", "debug is dropped");
        log::emit(Level::Trace, "qrn_engines::process", "trace is dropped");
        log::emit(Level::Warn, "qrn_audio::mix", "another library");
        log::emit(Level::Error, "qrn_engines", "exactly the prefix");
        // The target match is a plain byte prefix: "qrn_engine" is too short and is dropped, while
        // "qrn_enginesque" shares the prefix and is kept.
        log::emit(Level::Error, "qrn_engine", "too short");
        log::emit(Level::Info, "qrn_enginesque", "a longer target with the same first bytes");
        const std::array<log::Field, 2> fields{log::Field{"count", "3"}, log::Field{"other", "x"}};
        // An event dispatched with fields but no message is captured with an empty message.
        log::dispatch(log::Event{Level::Info, "qrn_engines::lock", fields});
        // emitf formats its arguments first, so the captured text is the finished "[voicevox] 5".
        log::emitf(Level::Info, "qrn_engines::discover", "[{}] {}", "voicevox", 5);
    }
    // The guard's scope has ended, so this event reaches no capture.
    log::emit(Level::Warn, "qrn_engines::process", "after the step: lost");
    EXPECT_EQ(take_captured_events(*list),
              (std::vector<CapturedEvent>{{Level::Info, "one"},
                                          {Level::Warn, "two"},
                                          {Level::Error, "exactly the prefix"},
                                          {Level::Info, "a longer target with the same first bytes"},
                                          {Level::Info, ""},
                                          {Level::Info, "[voicevox] 5"}}));
    // Taking the events empties the list.
    EXPECT_TRUE(take_captured_events(*list).empty());
}

TEST_F(EventCaptureTest, OnlyTheThreadWhoseDefaultItIsIsHeard)
{
    const log::DefaultSubscriberGuard guard(install_event_capture(list));
    // The default subscriber is per thread, so an event from another thread is not captured even
    // while the guard is live.
    std::thread([] { log::emit(Level::Warn, "qrn_engines::process", "another thread"); }).join();
    EXPECT_TRUE(take_captured_events(*list).empty());
    // enabled follows the same level filter: Debug is off for an engine target and Info is on.
    EXPECT_FALSE(log::enabled(Level::Debug, "qrn_engines::process"));
    EXPECT_TRUE(log::enabled(Level::Info, "qrn_engines::process"));
}

TEST_F(EventCaptureTest, TheEarlierDefaultComesBack)
{
    auto outer_list = std::make_shared<SharedEventList>();
    const log::DefaultSubscriberGuard outer(install_event_capture(outer_list));
    {
        const log::DefaultSubscriberGuard inner(install_event_capture(list));
        log::emit(Level::Info, "qrn_engines::engine", "inner");
    }
    log::emit(Level::Info, "qrn_engines::engine", "outer");
    EXPECT_EQ(take_captured_events(*list), (std::vector<CapturedEvent>{{Level::Info, "inner"}}));
    EXPECT_EQ(take_captured_events(*outer_list), (std::vector<CapturedEvent>{{Level::Info, "outer"}}));
}

TEST(ReplayCapturedEvents, EachLevelThroughItsOwnCall)
{
    RecordingReporter log;
    replay_captured_events({{Level::Info, "a"}, {Level::Warn, "b"}, {Level::Info, ""}, {Level::Error, "c"}}, log);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"INFO a", "WARN b", "INFO ", "ERROR c"}));
}

} // namespace
} // namespace qrn
