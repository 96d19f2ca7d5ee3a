// The engines' start on Windows: executables that cannot be run, and the
// engine's Job Object, which ends the engine with everything it started
// when the last program that held it is gone, however it went.

#include "qrn-engines/readiness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qrn-engines/lock.hpp"
#include "startup_fixture.hpp"

namespace qrn {
namespace {

TEST_F(StartupTest, AMissingOrUnrunnableExecutableIsNamed)
{
    const std::string missing_path = (dir / "nonexistent" / "engine.exe").string();
    auto missing = engine(missing_path, {});
    EXPECT_EQ(missing->ensure_ready().error().to_string(), "voicevox: 実行ファイルが見つかりません: " + missing_path);
    EXPECT_FALSE(missing->holds_process());
    // A file that is no program: the system refuses to run it.
    const auto not_a_program = dir / "not-a-program.exe";
    testing::write_file(not_a_program, "text, not a program\n");
    auto unrunnable = engine(not_a_program.string(), {});
    const auto refused = unrunnable->ensure_ready();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().to_string(), ::testing::StartsWith("voicevox: プロセスの起動に失敗しました: "));
    EXPECT_FALSE(unrunnable->holds_process());
}

// A holder ended outright lets go all the same: its handle of the engine's
// Job Object closes with it, and the job ends the engine and its grandchild.
TEST_F(StartupTest, AnEngineWhoseOnlyHolderWasEndedOutrightEndsWithIt)
{
    auto holder = start_holder("ended", engine_args());
    ASSERT_THAT(holder_ready("ended"), ::testing::StartsWith("ok\n"));
    const long server = launched_pid();
    const long grandchild = grandchild_pid();
    ASSERT_TRUE(testing::is_running(server) && testing::is_running(grandchild));
    holder.stop();
    EXPECT_TRUE(testing::ends_soon(server));
    EXPECT_TRUE(testing::ends_soon(grandchild));

    // Nobody holds the job any more: the next to join makes it anew. The
    // holder's handles may close a moment after it is seen to have ended.
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool created = false;
    while (!created && std::chrono::steady_clock::now() < until) {
        auto job = open_engine_job(engine_lock_key("voicevox", url));
        ASSERT_TRUE(job) << job.error().to_string();
        created = job->created();
        if (!created) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(created);
}

} // namespace
} // namespace qrn
