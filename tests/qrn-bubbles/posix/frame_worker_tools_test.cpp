// The frame worker with shell scripts for tools that fail, hang or write
// too much.

#include <csignal>

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "qrn-bubbles/frame_worker.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Writes a /bin/sh script with the given body under dir and gives only its owner read, write and
// execute rights, so the worker can run it as its tool.
fs::path script_tool(const fs::path& dir, std::string_view name, std::string_view body)
{
    const fs::path path = dir / name;
    write_file(path, fmt::format("#!/bin/sh\n{}\n", body));
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Starts a worker with a 10 s time limit and the standard output cap unless others are given;
// value() is taken without a check, so the worker must start, even for a tool that later fails.
std::unique_ptr<FrameWorker> worker_for(const std::string& tool, milliseconds limit = milliseconds(10'000),
                                        std::size_t output = FRAME_OUTPUT_LIMIT)
{
    return FrameWorker::start(tool, limit, output).value();
}

// Submits one job and waits for its reply; EXPECT_TRUE only records a refused submit, and the
// unwrapping that follows is what stops the test.
FrameResult run_job(FrameWorker& worker, std::vector<std::string> args = {})
{
    auto reply = worker.submit(std::move(args));
    EXPECT_TRUE(reply);
    return reply.value()->wait().value();
}

TEST(FrameWorker, ToolsThatFailHangOrWriteTooMuch)
{
    TempDir dir;
    std::string lines;
    for (int i = 1; i <= 25; ++i) lines += fmt::format("echo line{} >&2\n", i);
    auto many = run_job(*worker_for(script_tool(dir.path(), "many", lines + "exit 1").string()));
    std::string expected;
    for (int i = 6; i <= 25; ++i) expected += fmt::format("{}line{}", i == 6 ? "" : "\n", i);
    EXPECT_EQ(many.error(), (FrameError{FrameError::Kind::Failed, expected}));
    // The debug form starts with the kind and the quoted text, its newlines shown as \n.
    EXPECT_EQ(debug_form(many.error()).substr(0, 24), "Failed(\"line6\\nline7\\nli");

    // Standard error holding only blanks counts as empty.
    EXPECT_EQ(run_job(*worker_for(script_tool(dir.path(), "blank", "echo '  ' >&2; exit 1").string())).error().text,
              "ffmpeg が失敗しました(標準エラーは空)");
    // Seven bytes cannot hold the 8-byte PNG signature, so the output is refused.
    EXPECT_EQ(run_job(*worker_for(script_tool(dir.path(), "seven", "printf 1234567").string())).error().text,
              "PNG ではない出力");

    // Exactly the limit passes; one byte more is too large, and the tool is stopped.
    const std::size_t limit = 4096;
    // The 8-byte PNG signature; head -c then adds zeros, so 8 + 4088 = 4096 bytes is exactly the
    // cap and 8 + 4089 = 4097 is one byte over.
    const std::string png_head = "printf '\\211PNG\\r\\n\\032\\n'";
    auto exact = run_job(*worker_for(
        script_tool(dir.path(), "exact", png_head + fmt::format("; head -c {} /dev/zero", limit - 8)).string(),
        milliseconds(10'000), limit));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), limit);
    auto over = run_job(*worker_for(
        script_tool(dir.path(), "over", png_head + fmt::format("; head -c {} /dev/zero", limit - 7)).string(),
        milliseconds(10'000), limit));
    EXPECT_EQ(over.error().kind, FrameError::Kind::TooLarge);

    // A tool that never stops writing must be stopped for size well before its 10 s time limit.
    const auto started = std::chrono::steady_clock::now();
    auto endless = run_job(*worker_for(script_tool(dir.path(), "endless", "exec cat /dev/zero").string()));
    EXPECT_EQ(endless.error().kind, FrameError::Kind::TooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A hanging tool ends at the time limit and is gone when the result comes.
    const fs::path pid_file = dir.path() / "pid";
    // The script writes its PID, and exec keeps that PID for sleep, so the file names the process
    // the worker must kill.
    auto hang = run_job(*worker_for(
        script_tool(dir.path(), "hang", fmt::format("echo $$ > '{}'; exec sleep 30", pid_file.string())).string(),
        milliseconds(500)));
    EXPECT_EQ(hang.error().kind, FrameError::Kind::Timeout);
    const int pid = std::stoi(read_file(pid_file));
    // Signal 0 only probes; failure means the sleeping process no longer exists once the Timeout
    // result is out.
    EXPECT_NE(::kill(pid, 0), 0);

    // No file at that path: the worker still starts, and the job fails with the text of the start
    // error.
    auto missing = run_job(*worker_for((dir.path() / "nothing").string()));
    EXPECT_TRUE(missing.error().text.starts_with("ffmpeg を起動できません: "));
}

TEST(FrameWorker, BusyWhileRunningAndStopped)
{
    TempDir dir;
    // The tool sleeps 30 s, so the first job is still running for the rest of the test.
    auto worker = worker_for(script_tool(dir.path(), "slow", "exec sleep 30").string());
    auto first = worker->submit({});
    ASSERT_TRUE(first);
    // Only one job at a time: a second submit while the first runs is refused as Busy.
    EXPECT_EQ(worker->submit({}).error().kind, FrameError::Kind::Busy);
    // Gives the tool time to start before the worker is stopped.
    std::this_thread::sleep_for(milliseconds(100));
    const auto started = std::chrono::steady_clock::now();
    worker->shutdown();
    // shutdown must end the 30 s sleep and return within 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // The pending reply still arrives, as Failed with the interruption text.
    EXPECT_EQ(first.value()->wait().value().error(), (FrameError{FrameError::Kind::Failed, "中断されました"}));
    // After shutdown each submit is refused with the stopped-worker text.
    EXPECT_EQ(worker->submit({}).error().text, "ワーカーが止まっています");
}

} // namespace
} // namespace qrn::testing
