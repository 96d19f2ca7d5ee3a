// The engines' start-up lock on POSIX: a file in the user's runtime folder.

#include "qrn-engines/lock.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "platform/exclusive_open.hpp"
#include "start_lock_wait.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;

class StartLock : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::PrivateRuntime runtime{dir};
};

TEST_F(StartLock, LivesInTheUsersRuntimeFolderWithModeSixHundred)
{
    auto attempt = try_start_lock("voicevox_50021");
    ASSERT_EQ(attempt.outcome, StartLockAttempt::Outcome::taken) << attempt.error.to_string();
    EXPECT_EQ(attempt.path, runtime.folder() / "tessvale_engine_voicevox_50021.lock");
    struct stat info {};
    ASSERT_EQ(::stat(attempt.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Held: a second attempt finds it busy; closed: free again.
    EXPECT_EQ(try_start_lock("voicevox_50021").outcome, StartLockAttempt::Outcome::busy);
    attempt.file = platform::File();
    EXPECT_EQ(try_start_lock("voicevox_50021").outcome, StartLockAttempt::Outcome::taken);
}

TEST_F(StartLock, ALinkInItsPlaceIsRefusedWithAWarning)
{
    std::filesystem::create_symlink(dir / "elsewhere", runtime.folder() / "tessvale_engine_k_1.lock");
    testing::CapturedEvents events;
    EXPECT_EQ(try_start_lock("k_1").outcome, StartLockAttempt::Outcome::failed);
    EXPECT_FALSE(acquire_start_lock("k_1", 5s));
    const auto captured = events.take();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].level, log::Level::Warn);
    EXPECT_TRUE(captured[0].message.starts_with(
        fmt::format("起動ロック {} を開けませんでした: ", (runtime.folder() / "tessvale_engine_k_1.lock").string())));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST_F(StartLock, WaitsForAHolderUntilTheStartUpTimeOut)
{
    auto holder = platform::try_exclusive_open(start_lock_path("k_2").value()).value();
    ASSERT_TRUE(holder);
    testing::CapturedEvents events;

    testing::expect_busy_lock_runs_out("k_2");
    EXPECT_TRUE(events.take().empty()); // the caller warns

    // Let go while another waits: the waiter gets it.
    std::jthread release([&holder] {
        std::this_thread::sleep_for(200ms);
        holder.reset();
    });
    EXPECT_TRUE(acquire_start_lock("k_2", 5s));
}

} // namespace
} // namespace qrn
