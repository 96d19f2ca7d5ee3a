// A render that is told to stop, and one whose encode stops moving on: the
// ffmpeg children end with it and the previous output.mp4 stays.

#include <csignal>
#include <sstream>
#include <thread>
#include <vector>

#include "../platform/child_support.hpp"
#include "render_support.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

class RenderStop : public RenderProject {};

// The lines of a file a child writes, once it has `count` whole lines, or
// what it has after a long wait.
std::vector<long> wait_for_lines(const fs::path& path, std::size_t count)
{
    std::vector<long> numbers;
    for (int i = 0; i < 2400 && numbers.size() < count; ++i) {
        numbers.clear();
        std::istringstream lines(fs::exists(path) ? read_file(path) : "");
        for (long n = 0; lines >> n;) numbers.push_back(n);
        if (numbers.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return numbers;
}

TEST_F(RenderStop, ATerminationRequestEndsTheEncodesAndKeepsTheOutput)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    // Every encode notes its process and then waits for ever.
    const fs::path encoders = root / "encoders";
    const std::string waiting = ffmpeg_unless("ffmpeg-waiting", "case \"$last\" in cut_*) true;; *) false;; esac",
                                              fmt::format("echo $$ >> '{}'\nexec sleep 600", encoders.string()));
    write_config("jobs = 2", waiting);
    const fs::path render_pid = root / "render_pid";
    Process run({"/bin/sh", "-c", "echo $$ > \"$1\"; exec \"$0\" render \"$2\" --config config.toml", built::quorvane,
                 render_pid.string(), PROJECT_SCRIPT},
                folder);
    const std::vector<long> started = wait_for_lines(encoders, 2);
    ASSERT_EQ(started.size(), 2u);
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(read_file(render_pid))), SIGTERM), 0);

    const auto result = run.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_EQ(result.err, DEFAULT_IMAGE_WARNING + "[ERROR] S01-C01: " + waiting + " を中断しました\n" + OUTPUT_KEPT);
    for (const long pid : started) EXPECT_TRUE(ends_soon(pid)) << pid;
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
    EXPECT_NE(read_file(folder / "Process.log").find("[ERROR] output.mp4 は変更していません"), std::string::npos);
}

// The encode of the second cut says where it is once, then writes nothing
// more and never ends; the watch gives it a minute.
TEST_F(RenderStop, AnEncodeThatStopsWritingFramesFailsItsCut)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    const std::string stuck = ffmpeg_unless("ffmpeg-stuck", "[ \"$last\" = cut_0002.mp4 ]",
                                            "echo frame=0\necho 'no more frames' >&2\nexec sleep 600");
    write_config({}, stuck);
    const auto result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, DEFAULT_IMAGE_WARNING + "[ERROR] S01-C02: " + stuck +
                              " が 60 秒のあいだ新しいコマを書き出さず、進まなくなったので止めました\nno more frames\n" +
                              OUTPUT_KEPT);
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
}

} // namespace
} // namespace qrn::testing
