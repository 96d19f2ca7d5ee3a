#include "qrn-engines/readiness.hpp"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/exclusive_open.hpp"
#include "platform/path_text.hpp"
#include "qrn-engines/lock.hpp"
#include "startup_fixture.hpp"

namespace qrn {
namespace {

using ::testing::Contains;
using testing::info;
using testing::warn;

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

// A bare name that PATH finds is what the start's line names, as it is
// what the build reports; the start runs the file that PATH gives.
TEST_F(StartupTest, AnExecutableNamedBareIsNamedSoAndStartedFromPath)
{
    const std::filesystem::path server = platform::utf8_to_path(testing::engine_server_path);
    const std::string bare = platform::path_utf8_bytes(server.stem());
#ifdef _WIN32
    constexpr char separator = ';';
#else
    constexpr char separator = ':';
#endif
    testing::ScopedEnv path("PATH", platform::path_utf8_bytes(server.parent_path()) + separator +
                                        platform::environment_variable("PATH").value_or(""));
    const auto exe = resolve_engine_exe("voicevox", bare, system_probe());
    ASSERT_EQ(exe, bare);
    const auto args = engine_args();
    auto started = engine(exe, args);
    testing::CapturedEvents events;
    const auto ready = started->ensure_ready();
    ASSERT_TRUE(ready) << ready.error().to_string();
    std::string joined;
    for (const auto& arg : args) joined += " " + arg;
    const auto captured = events.take();
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.front(), info("[voicevox] 起動を確認できません。プロセスを起動します: " + bare + joined));
    const long launched = launched_pid();
    EXPECT_TRUE(testing::is_running(launched));
    started->release();
    EXPECT_TRUE(testing::ends_soon(launched));
}

// A second readiness call that finds the engine answering replaces the
// record of the first. That record's handles are closed and no process is
// ended, not even its child that is in no job: that child may be the very
// engine that now answers.
TEST_F(StartupTest, AReplacedRecordIsClosedAndEndsNoProcess)
{
    const std::string key = engine_lock_key("voicevox", url);
    auto job = open_engine_job(key);
    ASSERT_TRUE(job) << job.error().to_string();
    auto child = platform::JobChild::start(platform::utf8_to_path(testing::engine_server_path), engine_args());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->resume());
    ProcessSlot slot;
    slot.store("voicevox", EngineProcess{std::move(*child), std::move(*job), false});
    const auto answering = engine(std::nullopt, {});
    const auto answers = [&] { return answering->check_version(); };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!answers() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    const long server = launched_pid();

    testing::CapturedEvents events;
    ASSERT_TRUE(ensure_engine_running(EngineStart{"voicevox", url, std::nullopt, {}, 10s}, slot, answers, system_probe()));
    EXPECT_EQ(events.take(), std::vector<CapturedEvent>{info("[voicevox] 既に起動しています。")});
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(testing::is_running(server));
    EXPECT_TRUE(answers());

    // Once the new record lets go too, nobody holds the job: the earlier
    // record's hold went with it.
    release_engine_process("voicevox", slot);
    EXPECT_EQ(events.take(), std::vector<CapturedEvent>{
                                 info("[voicevox] エンジンへの参照を解放します（最後の利用者ならエンジンも終了します）。")});
    auto rejoined = open_engine_job(key);
    ASSERT_TRUE(rejoined) << rejoined.error().to_string();
    EXPECT_TRUE(rejoined->created());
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
