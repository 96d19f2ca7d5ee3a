#include "qrn-engines/readiness.hpp"

#include <csignal>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../platform/child_support.hpp"
#include "engine_test_support.hpp"
#include "platform/exclusive_open.hpp"
#include "qrn-engines/http_engine.hpp"
#include "qrn-engines/lock.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using testing::info;
using testing::warn;

// A test engine started the way an engine executable is: its process ids
// are written where the test can read them, and whatever is left of it is
// killed at the end of the test.
class StartupTest : public ::testing::Test {
protected:
    ~StartupTest() override
    {
        for (const long pid : pids_in(dir / "launches")) (void)platform::kill_group(static_cast<platform::ProcessId>(pid));
        for (const long pid : pids_in(dir / "grandchild")) (void)platform::kill_group(static_cast<platform::ProcessId>(pid));
        for (const long pid : pids_in(dir / "detached")) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    static std::vector<long> pids_in(const std::filesystem::path& file)
    {
        std::vector<long> pids;
        std::istringstream lines(testing::read_file(file));
        for (long pid = 0; lines >> pid;) pids.push_back(pid);
        return pids;
    }

    // The server's arguments as an engine executable on `port`.
    std::vector<std::string> engine_args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args{"--port", std::to_string(port), "--launch-log", (dir / "launches").string(),
                                      "--grandchild-pid-file", (dir / "grandchild").string(), "--max-lifetime-s", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::shared_ptr<HttpEngine> engine(std::optional<std::string> exe, std::vector<std::string> args,
                                       std::chrono::seconds startup = 10s, std::uint64_t request_s = 2)
    {
        auto client = HttpClient::create(HttpSettings::from_seconds(1, request_s)).value();
        return std::make_shared<HttpEngine>(EngineStart{"voicevox", url, std::move(exe), std::move(args), startup}, client);
    }

    long launched_pid() const
    {
        const auto pids = pids_in(dir / "launches");
        return pids.empty() ? 0 : pids.front();
    }
    long grandchild_pid() const { return std::stol(testing::wait_for_file(dir / "grandchild", 5s)); }

    // Another program holding the same engine (see holder/engine_holder.cpp).
    testing::ChildGroup start_holder(const std::string& name, std::vector<std::string> exe_args = {})
    {
        std::vector<std::string> args{"--engine", "voicevox", "--url", url, "--exe", testing::engine_server_path,
                                      "--startup-timeout", "10", "--ready-file", (dir / (name + ".ready")).string(),
                                      "--release-file", (dir / (name + ".release")).string(), "--events-file",
                                      (dir / (name + ".events")).string()};
        for (auto& arg : exe_args) args.insert(args.end(), {"--arg", arg});
        return testing::start_child(testing::engine_holder_path, args);
    }
    std::string holder_ready(const std::string& name) { return testing::wait_for_file(dir / (name + ".ready"), 30s); }
    std::string release_holder(const std::string& name)
    {
        testing::write_file(dir / (name + ".release"), "go");
        return testing::wait_for_file(dir / (name + ".events"), 30s);
    }

    testing::TempDir dir;
    testing::PrivateRuntime runtime{dir};
    int port = testing::free_port();
    std::string url = testing::loopback_url(port);
};

TEST_F(StartupTest, AnEngineStartedHereIsSharedAndEndedWithItsGrandchildByTheLastHolder)
{
    const auto args = engine_args({"--dead-for-ms", "1200"});
    auto started = engine(testing::engine_server_path, args);
    testing::CapturedEvents events;
    const auto ready = started->ensure_ready();
    ASSERT_TRUE(ready) << ready.error().to_string();
    std::string joined;
    for (const auto& arg : args) joined += " " + arg;
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{
                                 info("[voicevox] 起動を確認できません。プロセスを起動します: " + testing::engine_server_path + joined),
                                 info("[voicevox] エンジンの起動を確認しました。"), info("[voicevox] 接続確認 OK"),
                                 info("[voicevox] スピーカーキャッシュを更新しました (2 話者)")}));
    const long server = launched_pid();
    const long grandchild = grandchild_pid();
    ASSERT_TRUE(testing::is_running(server) && testing::is_running(grandchild));

    auto holder = start_holder("second");
    const std::string second_ready = holder_ready("second");
    EXPECT_THAT(second_ready, ::testing::StartsWith("ok\n"));
    EXPECT_THAT(second_ready, ::testing::HasSubstr("INFO [voicevox] 既に起動しています。\n"));

    started->release(); // not the last holder: the engine stays
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(testing::is_running(server));
    EXPECT_TRUE(testing::is_running(grandchild));

    EXPECT_THAT(release_holder("second"),
                ::testing::HasSubstr("INFO [voicevox] エンジンへの参照を解放します（最後の利用者ならエンジンも終了します）。"));
    EXPECT_TRUE(testing::ends_soon(server));
    EXPECT_TRUE(testing::ends_soon(grandchild));
    EXPECT_EQ(pids_in(dir / "launches").size(), 1u);
}

TEST_F(StartupTest, TwoProgramsStartingOneEngineAtOnceStartItOnce)
{
    const auto args = engine_args({"--dead-for-ms", "800"});
    auto first = start_holder("first", args);
    auto second = start_holder("second", args);
    const std::string first_ready = holder_ready("first");
    const std::string second_ready = holder_ready("second");
    EXPECT_THAT(first_ready, ::testing::StartsWith("ok\n"));
    EXPECT_THAT(second_ready, ::testing::StartsWith("ok\n"));
    EXPECT_EQ(pids_in(dir / "launches").size(), 1u);
    const std::string both = first_ready + second_ready;
    EXPECT_THAT(both, ::testing::HasSubstr("既に起動しています。"));
    EXPECT_THAT(both, ::testing::HasSubstr("エンジンの起動を確認しました。"));

    const long server = launched_pid();
    release_holder("first");
    release_holder("second");
    EXPECT_TRUE(testing::ends_soon(server));
}

TEST_F(StartupTest, AStartThatNeverAnswersTimesOutAfterItsPollsAndIsEndedAtRelease)
{
    auto never = engine(testing::engine_server_path, engine_args({"--dead-for-ms", "30000"}), 0s);
    const auto ready = never->ensure_ready();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().to_string(), "voicevox: 起動待機が 1 秒でタイムアウトしました");
    EXPECT_EQ(ready.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(never->start_error(), "voicevox: 起動待機が 1 秒でタイムアウトしました");
    EXPECT_TRUE(never->holds_process());
    const long server = launched_pid();
    EXPECT_TRUE(testing::is_running(server));
    never->release();
    EXPECT_TRUE(testing::ends_soon(server));
}

TEST_F(StartupTest, APortThatAcceptsAndNeverAnswersCountsAsNotAnswering)
{
    testing::TestServer hanging(dir, {"--port", std::to_string(port), "--hang", "*"}, "hanging");
    auto engine_on_it = engine(testing::engine_server_path, engine_args({"--dead-for-ms", "30000"}), 1s, 1);
    const auto ready = engine_on_it->ensure_ready();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().to_string(), "voicevox: 起動待機が 1 秒でタイムアウトしました");
    // The check before the start and the one poll.
    EXPECT_EQ(hanging.requests().size(), 2u);
    EXPECT_EQ(liveness_limit(180s), 5s);
    EXPECT_EQ(liveness_limit(1s), 1s);
}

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

TEST_F(StartupTest, ABusyStartLockIsWaitedForThenPassedBy)
{
    testing::TestServer running(dir, {"--port", std::to_string(port)}, "running");
    const auto lock = platform::try_exclusive_open(start_lock_path(engine_lock_key("voicevox", url)).value()).value();
    ASSERT_TRUE(lock);
    auto waiting = engine(std::nullopt, {}, 1s);
    testing::CapturedEvents events;
    ASSERT_TRUE(waiting->ensure_ready());
    const auto captured = events.take();
    ASSERT_GE(captured.size(), 2u);
    EXPECT_EQ(captured[0], warn("[voicevox] 起動ロックを取得できませんでした。排他せずに続行します。"));
    EXPECT_EQ(captured[1], info("[voicevox] 既に起動しています。"));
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

TEST(ResumeError, NamesTheProcessWhenItHadNoThreadAndShowsTheSystemsErrorOtherwise)
{
    EXPECT_EQ(resume_error_text(make_error_code(platform::PlatformErrc::no_threads), 4242),
              "プロセス 4242 のスレッドが見つかりません");
    EXPECT_EQ(resume_error_text(std::error_code(EACCES, std::system_category()), 4242),
              Error::from_io(std::error_code(EACCES, std::system_category())).to_string());
}

} // namespace
} // namespace qrn
