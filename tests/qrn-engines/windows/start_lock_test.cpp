// The engines' start-up lock on Windows: a file in the user's temporary
// folder held open without sharing.

#include "qrn-engines/lock.hpp"

#include <gtest/gtest.h>

#include "../../platform/windows/job_support.hpp"
#include "../start_lock_wait.hpp"
#include "qrn-base/event_capture.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;

class WindowsStartLock : public ::testing::Test {
protected:
    testing::TempDir dir;
    // The temporary-path query reads TMP first.
    testing::ScopedVariable tmp{L"TMP", dir.path()};
};

TEST_F(WindowsStartLock, LivesInTheTemporaryFolderAndIsBusyWhileAnotherOpenHoldsIt)
{
    auto attempt = try_start_lock("voicevox_50021");
    ASSERT_EQ(attempt.outcome, StartLockAttempt::Outcome::taken) << attempt.error.to_string();
    EXPECT_EQ(attempt.path, dir / "tessvale_engine_voicevox_50021.lock");
    EXPECT_EQ(try_start_lock("voicevox_50021").outcome, StartLockAttempt::Outcome::busy);
    attempt.file = platform::File();
    EXPECT_EQ(try_start_lock("voicevox_50021").outcome, StartLockAttempt::Outcome::taken);
}

TEST_F(WindowsStartLock, AnotherProgramHoldingItMakesTheWaitRunOutWithoutAWord)
{
    const auto path = start_lock_path("k_2").value();
    auto other = testing::start_job_child({"lock", platform::path_utf8_bytes(path),
                                           platform::path_utf8_bytes(dir / "other")});
    ASSERT_EQ(testing::wait_for_written(dir / "other"), "held\n");
    auto events = std::make_shared<SharedEventList>();
    const log::DefaultSubscriberGuard capture(install_event_capture(events));

    EXPECT_EQ(try_start_lock("k_2").outcome, StartLockAttempt::Outcome::busy);
    testing::expect_busy_lock_runs_out("k_2");
    EXPECT_TRUE(take_captured_events(*events).empty()); // the caller warns

    // The holder ends while another waits: the waiter gets it.
    std::jthread end([&other] {
        std::this_thread::sleep_for(200ms);
        (void)other.end(20s);
    });
    EXPECT_TRUE(acquire_start_lock("k_2", 20s));
}

TEST_F(WindowsStartLock, AFileThatCannotBeOpenedIsAWarning)
{
    std::filesystem::create_directory(dir / "tessvale_engine_k_3.lock");
    auto events = std::make_shared<SharedEventList>();
    const log::DefaultSubscriberGuard capture(install_event_capture(events));
    EXPECT_FALSE(acquire_start_lock("k_3", 5s));
    const auto captured = take_captured_events(*events);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].level, log::Level::Warn);
    EXPECT_TRUE(captured[0].message.starts_with(
        fmt::format("起動ロック {} を開けませんでした: ", platform::path_utf8_bytes(dir / "tessvale_engine_k_3.lock"))))
        << captured[0].message;
}

} // namespace
} // namespace qrn
