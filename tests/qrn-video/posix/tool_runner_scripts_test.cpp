// Running tools, with shell scripts in their place.

#include "qrn-video/tool_runner.hpp"

#include <gtest/gtest.h>

#include "../../platform/child_support.hpp"
#include "../../support/temp_dir.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using qrn::testing::TempDir;
using qrn::testing::write_script;
namespace fs = std::filesystem;

class FakeTool : public ::testing::Test {
protected:
    TempDir dir;

    // Writes body as an executable script named name in the temporary folder and returns its path.
    std::string tool(const char* name, std::string_view body) { return write_script(dir / name, body).string(); }
};

TEST_F(FakeTool, FailureShowsTheExitCodeAndTheLast20LinesOfStandardError)
{
    const std::string fake = tool("ffmpeg", "i=1; while [ $i -le 25 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1");
    const auto run = run_tool(fake, {}, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::External);
    std::string expected = fake + " が異常終了しました(exit code: 1)";
    for (int i = 6; i <= 25; ++i) expected += "\nline " + std::to_string(i);
    EXPECT_EQ(run.error().to_string(), expected);
    // A chain of one means the failure carries no nested cause.
    EXPECT_EQ(run.error().chain().size(), 1u);
}

TEST_F(FakeTool, EmptyStandardErrorLeavesTheTailEmpty)
{
    const std::string fake = tool("t", "kill -9 $$");
    // kill -9 $$ ends the shell with signal 9, which is reported by number and name. With nothing
    // on standard error, the message still ends in a newline before the empty tail.
    EXPECT_EQ(run_tool(fake, {}, std::nullopt).error().to_string(), fake + " が異常終了しました(signal: 9 (SIGKILL))\n");
    EXPECT_EQ(run_tool(tool("u", "exit 3"), {}, std::nullopt).error().to_string(),
              (dir / "u").string() + " が異常終了しました(exit code: 3)\n");
}

TEST_F(FakeTool, OutputArgumentsAndWorkingFolder)
{
    fs::create_directory(dir / "work");
    const std::string fake = tool("ffprobe", "printf '%s|' \"$@\"; pwd; echo noise >&2");
    // Arguments reach the program as given, including one with a space, an empty one and one with
    // quotes. The script prints each one followed by |, then its working folder.
    const auto out = run_tool(fake, {"-i", "a b", "", "'q'"}, dir / "work");
    ASSERT_TRUE(out) << out.error().to_string();
    // The canonical path is compared because the printed folder may be the resolved form of the
    // temporary path. The noise on standard error does not enter the returned output.
    EXPECT_EQ(*out, "-i|a b||'q'|" + fs::canonical(dir / "work").string() + "\n");
}

TEST_F(FakeTool, StartFailuresNameTheProgram)
{
    const std::string missing = (dir / "missing").string();
    // A program that does not exist gives NotFound, with the program's path and the system's
    // reason.
    const auto run = run_tool(missing, {}, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::NotFound);
    EXPECT_TRUE(run.error().to_string().starts_with(missing + " を起動できません: No such file or directory"))
        << run.error().to_string();
    // A working folder that does not exist also fails at start, and the message names the program.
    const auto bad_folder = run_tool(tool("ok", "exit 0"), {}, dir / "no-such-folder");
    ASSERT_FALSE(bad_folder);
    EXPECT_TRUE(bad_folder.error().to_string().starts_with((dir / "ok").string() + " を起動できません: "));
}

TEST_F(FakeTool, TimeLimitStallAndCancel)
{
    const std::string slow = tool("slow", "echo started >&2; exec sleep 30");
    ToolOptions limited;
    limited.time_limit = 200ms;
    // exec makes sleep replace the shell, so stopping the child stops the sleep itself. A 200 ms
    // limit appears as 1 second in the message, with the standard error tail after it.
    const auto timed_out = run_tool(slow, {}, std::nullopt, limited);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(timed_out.error().to_string(), slow + " が 1 秒で終わらないので止めました\nstarted");

    // Output that the watcher does not call progress does not keep it going.
    ToolOptions watched;
    watched.stall_limit = 200ms;
    // Only output pieces containing moved count as progress. still is printed but does not keep
    // the 200 ms stall limit from running out.
    watched.progress = [](std::string_view piece) { return piece.find("moved") != std::string_view::npos; };
    const auto stalled = run_tool(tool("stuck", "echo still; echo stuck >&2; exec sleep 30"), {}, std::nullopt, watched);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind(), ErrorKind::Timeout);
    // The tail shows standard error, stuck, and not the standard output line still.
    EXPECT_EQ(stalled.error().to_string(),
              (dir / "stuck").string() + " が 1 秒のあいだ新しいコマを書き出さず、進まなくなったので止めました\nstuck");
    // A tool that prints moved and exits returns its standard output as the value.
    EXPECT_EQ(run_tool(tool("moving", "echo moved"), {}, std::nullopt, watched).value(), "moved\n");

    // A stop before the start, and one while the child runs.
    std::stop_source stop;
    stop.request_stop();
    ToolOptions cancelled;
    cancelled.cancel = stop.get_token();
    // A token stopped before the call already makes the run fail with the interrupted message.
    EXPECT_EQ(run_tool(slow, {}, std::nullopt, cancelled).error().to_string(), slow + " を中断しました");
    std::stop_source later;
    cancelled.cancel = later.get_token();
    // The jthread requests the stop after 100 ms, while the 30 s sleep is running, and is joined
    // when it goes out of scope.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        later.request_stop();
    });
    const auto stopped = run_tool(slow, {}, std::nullopt, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);
}

TEST_F(FakeTool, StreamingHandsOverEveryByteAndStillReportsFailures)
{
    const std::string fake = tool("big", "head -c 5000000 /dev/zero; exit ${1:-0}");
    std::size_t seen = 0;
    // Five million zero bytes reach the callback in pieces; only their total is checked.
    ASSERT_TRUE(run_tool_streaming(fake, {}, std::nullopt, [&](std::string_view piece) { seen += piece.size(); }));
    EXPECT_EQ(seen, 5'000'000u);
    // With 4 as the first argument, the script exits with 4 after streaming, and the failure is
    // still reported.
    EXPECT_EQ(run_tool_streaming(fake, {"4"}, std::nullopt, [](std::string_view) {}).error().to_string(),
              fake + " が異常終了しました(exit code: 4)\n");
}

TEST_F(FakeTool, JsonOutputIsReadAsADescription)
{
    const auto probe = run_tool_json(tool("a", "echo '{\"streams\": [{\"codec_type\": \"video\"}]}'"), {}, std::nullopt);
    ASSERT_TRUE(probe) << probe.error().to_string();
    EXPECT_EQ(probe->streams.size(), 1u);
    // Text after the object makes reading fail with the parse prefix.
    const auto bad = run_tool_json(tool("b", "printf '{} x'"), {}, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("ffprobe の出力を読めません: ")) << bad.error().to_string();
    // Bytes that are not UTF-8 are replaced before reading.
    const auto lossy = run_tool_json(tool("c", "printf '{\"streams\": [{\"profile\": \"\\377\"}]}'"), {}, std::nullopt);
    ASSERT_TRUE(lossy) << lossy.error().to_string();
    // The byte 0xFF is not UTF-8 and becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(lossy->streams[0].profile, "\xef\xbf\xbd");
}

TEST_F(FakeTool, VersionProbe)
{
    // The script echoes its arguments, so the expected line shows what each tool is asked: ffmpeg
    // gets -nostdin -hide_banner -n -version, and ffprobe gets -hide_banner -version. Only the
    // first line is kept, and the CR LF ending is dropped.
    EXPECT_EQ(probe_tool_version("ffmpeg", tool("f", "echo \"ffmpeg version 7.0 $*\"; echo second")).value(),
              "ffmpeg version 7.0 -nostdin -hide_banner -n -version");
    EXPECT_EQ(probe_tool_version("ffprobe", tool("p", "printf 'ffprobe version 7.0 %s\\r\\n' \"$*\"")).value(),
              "ffprobe version 7.0 -hide_banner -version");
    // No output gives an empty version, and output without a line end is taken whole.
    EXPECT_EQ(probe_tool_version("ffprobe", tool("e", "exit 0")).value(), "");
    EXPECT_EQ(probe_tool_version("ffmpeg", tool("n", "printf 'no line end'")).value(), "no line end");

    const std::string failing = tool("x", "exit 3");
    // A nonzero exit is reported as not found, with the config key to check and the failing exit
    // code.
    EXPECT_EQ(probe_tool_version("ffmpeg", failing).error().to_string(),
              "ffmpeg が見つかりません: " + failing +
                  "(PATH か config.toml の render.ffmpeg を確かめてください)(-version が失敗しました: exit code: 3)");
    const std::string missing = (dir / "none").string();
    const auto absent = probe_tool_version("ffprobe", missing);
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().to_string().starts_with(
        "ffprobe が見つかりません: " + missing + "(PATH か config.toml の render.ffprobe を確かめてください)(" + missing +
        " を起動できません: "))
        << absent.error().to_string();

    // A tool that starts but never answers is not called missing.
    const std::string mute = tool("mute", "exec sleep 30");
    // With a 300 ms limit, a tool that never answers fails with Timeout, and the message does not
    // call it not found.
    const auto silent = probe_tool_version("ffmpeg", mute, 300ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(silent.error().to_string(), "ffmpeg が 1 秒たっても -version に答えません: " + mute +
                                              "(PATH か config.toml の render.ffmpeg を確かめてください)");
}

} // namespace
} // namespace qrn
