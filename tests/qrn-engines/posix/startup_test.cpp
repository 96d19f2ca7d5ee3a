// The engines' start on POSIX: signals, process groups that are left, and
// the records of holders that died.

#include "qrn-engines/readiness.hpp"

#include <csignal>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qrn-engines/lock.hpp"
#include "startup_fixture.hpp"

namespace qrn {
namespace {

using testing::info;
using testing::warn;

TEST_F(StartupTest, AMissingOrUnrunnableExecutableIsNamed)
{
    auto missing = engine("/nonexistent/engine", {});
    EXPECT_EQ(missing->ensure_ready().error().to_string(), "voicevox: 実行ファイルが見つかりません: /nonexistent/engine");
    EXPECT_FALSE(missing->holds_process());
    testing::ScopedEnv path("PATH", (dir / "bin").string());
    std::filesystem::create_directories(dir / "bin");
    auto bare = engine("no-such-engine", {});
    EXPECT_EQ(bare->ensure_ready().error().to_string(), "voicevox: 実行ファイルが見つかりません: no-such-engine");
    testing::write_file(dir / "bin/not-runnable", "#!/bin/sh\n");
    auto unrunnable = engine((dir / "bin/not-runnable").string(), {});
    const auto refused = unrunnable->ensure_ready();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().to_string(), ::testing::StartsWith("voicevox: プロセスの起動に失敗しました: "));
    EXPECT_THAT(refused.error().to_string(), ::testing::EndsWith("(os error 13)"));
}

TEST_F(StartupTest, AChildThatIgnoresSigtermIsStillEnded)
{
    auto stubborn = engine(testing::engine_server_path, engine_args({"--ignore-sigterm"}));
    ASSERT_TRUE(stubborn->ensure_ready());
    const long server = launched_pid();
    const long grandchild = grandchild_pid();
    stubborn->release();
    EXPECT_FALSE(testing::is_running(server));
    EXPECT_FALSE(testing::is_running(grandchild));
}

// A stop signal to a program that holds an engine last ends the engine with
// everything it started, a process that left its group included.
TEST_F(StartupTest, AStopSignalToAHolderEndsTheEnginesItHoldsLast)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string name = "holder" + std::to_string(signal);
        const auto launches = dir / (name + ".launches");
        const auto detached = dir / (name + ".detached");
        auto holder = start_holder(name, {"--port", std::to_string(port), "--launch-log", launches.string(),
                                          "--detached-pid-file", detached.string(), "--max-lifetime-s", "60"});
        ASSERT_THAT(holder_ready(name), ::testing::StartsWith("ok\n"));
        const long server = std::stol(testing::read_file(launches));
        const long left_group = std::stol(testing::wait_for_file(detached, 5s));
        ASSERT_EQ(::kill(holder.pid(), signal), 0);
        EXPECT_EQ(platform::wait_for_exit(holder.pid(), 30s).value(),
                  (platform::ExitStatus{platform::ExitStatus::Kind::signalled, signal}));
        EXPECT_TRUE(testing::ends_soon(server));
        EXPECT_TRUE(testing::ends_soon(left_group));
        (void)platform::kill_group(static_cast<platform::ProcessId>(server));
        (void)::kill(static_cast<pid_t>(left_group), SIGKILL);
    }
}

TEST_F(StartupTest, AProcessThatLeftTheEnginesGroupIsEndedAtRelease)
{
    auto started = engine(testing::engine_server_path, engine_args({"--detached-pid-file", (dir / "detached").string()}));
    ASSERT_TRUE(started->ensure_ready());
    const long detached = std::stol(testing::wait_for_file(dir / "detached", 5s));
    ASSERT_TRUE(testing::is_running(detached));
    started->release();
    EXPECT_FALSE(testing::is_running(launched_pid()));
    EXPECT_TRUE(testing::ends_soon(detached));
}

// A holder killed outright cannot let go; the next program that joins the
// engine's record and finds nobody else ends what it left running.
TEST_F(StartupTest, AnEngineWhoseHoldersAllDiedIsEndedByTheNextToJoin)
{
    auto holder = start_holder("killed", engine_args({"--detached-pid-file", (dir / "detached").string()}));
    ASSERT_THAT(holder_ready("killed"), ::testing::StartsWith("ok\n"));
    const long server = launched_pid();
    const long grandchild = grandchild_pid();
    const long detached = std::stol(testing::wait_for_file(dir / "detached", 5s));
    ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
    ASSERT_TRUE(testing::ends_soon(holder.pid()));
    EXPECT_TRUE(testing::is_running(server));

    auto job = open_engine_job(engine_lock_key("voicevox", url));
    ASSERT_TRUE(job) << job.error().to_string();
    EXPECT_TRUE(job->created());
    EXPECT_FALSE(testing::is_running(server));
    EXPECT_TRUE(testing::ends_soon(grandchild));
    EXPECT_TRUE(testing::ends_soon(detached));
}

TEST_F(StartupTest, AChildOutsideTheJobIsEndedDirectly)
{
    auto job = open_engine_job("voicevox_direct");
    ASSERT_TRUE(job);
    auto child = platform::JobChild::start(testing::engine_server_path, engine_args({"--dead-for-ms", "30000"}));
    ASSERT_TRUE(child);
    const platform::ProcessId child_id = child->id();
    const long grandchild = grandchild_pid();
    ProcessSlot slot;
    slot.store("voicevox", EngineProcess{std::move(*child), std::move(*job), false});
    testing::CapturedEvents events;
    release_engine_process("voicevox", slot);
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{
                                 info("[voicevox] エンジンへの参照を解放します（最後の利用者ならエンジンも終了します）。"),
                                 warn("[voicevox] Job Object 未割当のため、起動したプロセスを直接終了します。")}));
    EXPECT_FALSE(testing::is_running(child_id));
    EXPECT_TRUE(testing::ends_soon(grandchild));
    EXPECT_TRUE(slot.empty());
}

} // namespace
} // namespace qrn
