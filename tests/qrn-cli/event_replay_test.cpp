#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "qrn-base/event_capture.hpp"
#include "qrn-cli/runlog.hpp"

namespace qrn {
namespace {

TEST(EventReplay, CapturedEngineEventsBecomeRunLogLinesAfterTheStepsOwn)
{
    testing::TempDir dir;
    auto log = RunLog::open_at(dir / "Process.log", "build", 1741503902);
    ASSERT_TRUE(log);
    auto events = std::make_shared<SharedEventList>();
    {
        const log::DefaultSubscriberGuard capture(install_event_capture(events));
        log::emit(log::Level::Info, "qrn_engines::process", "[voicevox] 既に起動しています。");
        log::emit(log::Level::Warn, "qrn_engines::http_engine", "x");
        log->info("the step's own line");
        log::emit(log::Level::Error, "qrn_engines::http_engine", "y");
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    replay_captured_events(take_captured_events(*events), *log);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[voicevox] 既に起動しています。\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] x\n[ERROR] y\n");
    EXPECT_EQ(log->warnings(), 1u);
    const std::string text = testing::read_file(dir / "Process.log");
    EXPECT_NE(text.find("[INFO] the step's own line\n[INFO] [voicevox] 既に起動しています。\n[WARN] x\n[ERROR] y\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace qrn
