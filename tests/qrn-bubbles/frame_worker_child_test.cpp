// The frame worker with the OS layer's test child in place of ffmpeg: a
// tool that fails, writes too much or hangs, on every system.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-bubbles/frame_worker.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

using std::chrono::milliseconds;

FrameResult run_child(const std::vector<std::string>& args, milliseconds limit = milliseconds(10'000),
                      std::size_t output = FRAME_OUTPUT_LIMIT)
{
    auto worker = FrameWorker::start(built::test_child, limit, output).value();
    auto reply = worker->submit(args);
    EXPECT_TRUE(reply);
    return reply.value()->wait().value();
}

TEST(FrameWorkerChild, FailureTooMuchOutputAndAHang)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 25; ++i) lines.insert(lines.end(), {"eline", fmt::format("行{}", i)});
    lines.insert(lines.end(), {"exit", "1"});
    std::string expected;
    for (int i = 6; i <= 25; ++i) expected += fmt::format("{}行{}", i == 6 ? "" : "\n", i);
    EXPECT_EQ(run_child(lines).error(), (FrameError{FrameError::Kind::Failed, expected}));
    EXPECT_EQ(run_child({"exit", "1"}).error().text, "ffmpeg が失敗しました(標準エラーは空)");
    EXPECT_EQ(run_child({"abc", "7"}).error().text, "PNG ではない出力");
    EXPECT_EQ(run_child({"abc", "4097"}, milliseconds(10'000), 4096).error().kind, FrameError::Kind::TooLarge);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_child({"out", "100000000"}, milliseconds(10'000), 4096).error().kind, FrameError::Kind::TooLarge);
    EXPECT_EQ(run_child({"sleep", "60000"}, milliseconds(500)).error().kind, FrameError::Kind::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    TempDir dir;
    auto missing = FrameWorker::start(path_to_utf8(dir / "無い ffmpeg.exe"), milliseconds(10'000), FRAME_OUTPUT_LIMIT).value();
    EXPECT_TRUE(missing->submit({}).value()->wait().value().error().text.starts_with("ffmpeg を起動できません: "));
}

TEST(FrameWorkerChild, BusyWhileRunningAndStopped)
{
    auto worker = FrameWorker::start(built::test_child, milliseconds(60'000), FRAME_OUTPUT_LIMIT).value();
    auto first = worker->submit({"sleep", "60000"});
    ASSERT_TRUE(first);
    EXPECT_EQ(worker->submit({}).error().kind, FrameError::Kind::Busy);
    const auto started = std::chrono::steady_clock::now();
    worker->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Stopped while the child ran, or before it started.
    const FrameError stopped = first.value()->wait().value().error();
    EXPECT_EQ(stopped.kind, FrameError::Kind::Failed);
    EXPECT_THAT(stopped.text, ::testing::AnyOf("中断されました", "停止中です"));
    EXPECT_EQ(worker->submit({}).error().text, "ワーカーが止まっています");
}

} // namespace
} // namespace qrn::testing
