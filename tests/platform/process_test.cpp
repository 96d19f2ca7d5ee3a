#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <climits>
#include <thread>

#include "../support/temp_dir.hpp"
#include "platform/io_result.hpp"
#include "platform/path_text.hpp"
#include "test_child.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::exited;
using qrn::testing::run_ok;
using qrn::testing::stopped_status;
using qrn::testing::TempDir;
using qrn::testing::test_child;
namespace fs = std::filesystem;



// The child alternates megabytes between its two pipes; a reader that took
// one pipe to its end first would wait for ever on a child blocked writing
// the other.
TEST(Process, BothPipesAreReadWholeWhileTheChildFillsThemInTurn)
{
    const auto run = run_ok(test_child({"turns", "10"}));
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.status, exited(0));
    EXPECT_EQ(run.out.size(), 10u << 20);
    EXPECT_EQ(run.err.size(), 10u << 20);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'o'), static_cast<long>(run.out.size()));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), 'e'), static_cast<long>(run.err.size()));
    EXPECT_FALSE(run.out_cut || run.err_cut || run.pipes_left_open);
}

// Each argument comes back as it was given: on Windows through the one
// command line that the child's runtime splits again.
TEST(Process, ArgumentsReachTheChildAsTheyAreWithoutAShell)
{
    const std::vector<std::string> arguments{
        "plain", "two words", "", "tab\there", "line\nbreak", "say \"hi\"", "\"", "\"\"", "back\\slash",
        "C:\\dir\\", "end\\\\", "\\\"", "a\\\\\"b", "trailing space ", " lead", "$HOME", "'q'", "%PATH%", "^&|<>",
        "日本語", "字幕 テキスト\\", "*", "-n"};
    std::vector<std::string> steps{"args"};
    steps.insert(steps.end(), arguments.begin(), arguments.end());
    const auto run = run_ok(test_child(steps));
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(run.out, expected);
    // A NUL byte cannot pass; the text is refused rather than cut short.
    EXPECT_EQ(run_captured(test_child({"args", std::string("a\0b", 3)})).error(), std::errc::invalid_argument);
}

TEST(Process, ProgramsThatCannotStartAreReportedWithTheirCause)
{
    TempDir dir;
    const auto not_found = std::errc::no_such_file_or_directory;
    EXPECT_EQ(run_captured({path_utf8_bytes(dir / "missing"), {}, std::nullopt}).error(), not_found);
    EXPECT_EQ(run_captured({"qrn-test-no-such-program", {}, std::nullopt}).error(), not_found);
    EXPECT_EQ(run_captured({"", {}, std::nullopt}).error(), not_found);
    EXPECT_EQ(run_captured({std::string("a\0b", 3), {}, std::nullopt}).error(), std::errc::invalid_argument);
}

TEST(Process, ExitCodesComeBackWhole)
{
    EXPECT_EQ(run_ok(test_child({"exit", "3"})).status, exited(3));
    EXPECT_EQ(run_ok(test_child({"exit", "255"})).status, exited(255));
#ifdef _WIN32
    // Windows keeps all 32 bits of the code.
    EXPECT_EQ(run_ok(test_child({"exit", "0xc000013a"})).status, exited(static_cast<int>(0xc000013au)));
#endif

    EXPECT_EQ(exit_status_text(exited(0)), "exit code: 0");
    EXPECT_EQ(exit_status_text(exited(3)), "exit code: 3");
    EXPECT_EQ(exit_status_text(exited(0x7fffffff)), "exit code: 2147483647");
    EXPECT_EQ(exit_status_text(exited(INT_MIN)), "exit code: 0x80000000");
    EXPECT_EQ(exit_status_text(exited(-1073741515)), "exit code: 0xc0000135");
    EXPECT_EQ(exit_status_text(exited(static_cast<int>(0xc000013au))), "exit code: 0xc000013a");
    EXPECT_TRUE(exited(0).success());
    EXPECT_FALSE(exited(1).success());
}

std::string trim_line_end(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(Process, TheWorkingFolderIsWhereTheChildStarts)
{
    TempDir dir;
    fs::create_directory(dir / "作業");
    ChildCommand command = test_child({"cwd"});
    command.working_folder = dir / "作業";
    EXPECT_TRUE(fs::equivalent(utf8_to_path(trim_line_end(run_ok(command).out)), dir / "作業"));

    command.working_folder = dir / "missing";
    EXPECT_EQ(run_captured(command).error(), make_error_code(PlatformErrc::bad_working_folder));
    qrn::testing::write_file(dir / "file", "");
    command.working_folder = dir / "file";
    EXPECT_EQ(run_captured(command).error(), make_error_code(PlatformErrc::bad_working_folder));
}

// A relative program is the one beside the tool, not one the working folder
// happens to hold.
TEST(Process, ARelativeProgramIsTakenFromTheCurrentFolder)
{
    TempDir dir;
    fs::create_directory(dir / "here");
    fs::create_directory(dir / "work");
    const fs::path name = fs::path(qrn::testing::test_child_path()).filename();
    fs::copy_file(qrn::testing::test_child_path(), dir / "here" / name);
    const fs::path before = fs::current_path();
    fs::current_path(dir / "here");
    auto run = run_captured({"./" + path_utf8_bytes(name), {"exit", "7"}, dir / "work"});
    fs::current_path(before);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->status, exited(7));
}

// Stopping the child stops what it started too (on POSIX with a group of
// its own; on Windows always, through the child's job): the grandchild
// holding the pipes ends, so they close long before the drain limit.
TEST(Process, ATimeOutEndsTheChildAndWhatItStarted)
{
    CaptureOptions options;
    options.time_limit = 300ms;
    options.drain_limit = 60s;
    options.own_process_group = true;
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_ok(test_child({"grandchild", "sleep", "30000"}), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(run.end, RunEnd::timed_out);
    EXPECT_EQ(run.status, stopped_status());
    EXPECT_FALSE(run.pipes_left_open);
}

// The child is done, but something it started still holds the pipes: the
// capture ends after the drain limit, not when that process does.
TEST(Process, APipeHeldByAGrandchildDoesNotHoldUpTheCapture)
{
    CaptureOptions options;
    options.drain_limit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_ok(test_child({"grandchild", "eline", "late"}), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.status, exited(0));
    EXPECT_TRUE(run.pipes_left_open);
    EXPECT_EQ(run.err, "late\n");
#ifndef _WIN32
    // Left running on POSIX; on Windows the run's job has ended it.
    ::kill(static_cast<pid_t>(std::stol(run.out)), SIGKILL);
#endif
}

// Two threads start children at the same moment. A child of one side that
// held a pipe end of the other's child would keep that capture open past
// its drain limit, as long as it runs itself.
TEST(Process, NoPipeEndReachesAChildStartedAtTheSameTime)
{
    constexpr int rounds = 20;
    std::barrier start(2);
    std::stop_source stop_long;
    std::thread long_side([&] {
        for (int i = 0; i < rounds; ++i) {
            start.arrive_and_wait();
            CaptureOptions options;
            options.cancel = stop_long.get_token();
            (void)run_captured(test_child({"sleep", "30000"}), options);
            start.arrive_and_wait();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        start.arrive_and_wait();
        CaptureOptions options;
        options.drain_limit = 2s;
        const auto run = run_captured(test_child({"line", "short"}), options);
        ASSERT_TRUE(run) << run.error().message();
        EXPECT_FALSE(run->pipes_left_open) << "round " << i;
        EXPECT_EQ(run->out, "short\n");
        stop_long.request_stop();
        start.arrive_and_wait();
        stop_long = std::stop_source();
    }
    long_side.join();
}

TEST(Process, AStopRequestEndsTheRun)
{
    std::stop_source stop;
    CaptureOptions options;
    options.cancel = stop.get_token();
    std::thread requester([&stop] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_ok(test_child({"sleep", "30000"}), options);
    requester.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(run.end, RunEnd::cancelled);
    EXPECT_EQ(run.status, stopped_status());
    // Asked before the start: nothing is started.
    EXPECT_EQ(run_captured(test_child({"exit", "0"}), options).error(), std::errc::operation_canceled);
}

std::vector<std::string> repeated(int times, const std::vector<std::string>& steps)
{
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

// Output only counts when the watcher calls it progress: a child that
// keeps talking without moving on is stopped like a silent one, and one that
// keeps moving on runs past the limit more than twice over.
TEST(Process, AChildThatStopsMovingOnIsStoppedAtTheStallLimit)
{
    struct Case {
        std::vector<std::string> steps;
        std::chrono::milliseconds limit;
        RunEnd end;
    };
    const Case cases[] = {
        // The limits leave the child time to start under load and write.
        {repeated(600, {"line", "idle", "sleep", "50"}), 1500ms, RunEnd::stalled},
        {{"line", "step", "sleep", "30000"}, 1500ms, RunEnd::stalled},
        {repeated(20, {"line", "step", "sleep", "250"}), 2000ms, RunEnd::finished},
    };
    for (const Case& c : cases) {
        CaptureOptions options;
        options.stall_limit = c.limit;
        std::string seen;
        options.progress = [&seen](std::string_view piece) {
            seen += piece;
            return piece.find("step") != std::string_view::npos;
        };
        const auto run = run_ok(test_child(c.steps), options);
        EXPECT_EQ(run.end, c.end) << c.steps[1];
        EXPECT_EQ(run.status, c.end == RunEnd::stalled ? stopped_status() : exited(0)) << c.steps[1];
        // The watcher sees what is kept, too.
        EXPECT_EQ(run.out, seen) << c.steps[1];
        EXPECT_FALSE(run.out.empty()) << c.steps[1];
    }
}

TEST(Process, AStopCapKeepsTheFirstBytesAndStopsTheChildPastIt)
{
    struct Case {
        int written;
        RunEnd end;
        std::size_t kept;
    };
    for (const Case& c : {Case{1000, RunEnd::finished, 1000}, Case{1001, RunEnd::output_over_limit, 1000},
                          Case{0, RunEnd::finished, 0}}) {
        CaptureOptions options;
        options.stdout_cap = OutputCap::stop_after(1000);
        const auto run = run_ok(test_child({"out", std::to_string(c.written)}), options);
        EXPECT_EQ(run.end, c.end) << c.written;
        EXPECT_EQ(run.out.size(), c.kept) << c.written;
        EXPECT_EQ(run.out_cut, c.end == RunEnd::output_over_limit);
    }
    // A child that would write for a long time is stopped.
    CaptureOptions options;
    options.stdout_cap = OutputCap::stop_after(100000);
    const auto started = std::chrono::steady_clock::now();
    const auto long_writer = run_ok(test_child({"out", "100000000000"}), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(long_writer.end, RunEnd::output_over_limit);
    EXPECT_EQ(long_writer.out.size(), 100000u);
    EXPECT_FALSE(long_writer.status.success());
}

TEST(Process, ATailCapKeepsTheLastBytes)
{
    CaptureOptions options;
    options.stderr_cap = OutputCap::tail(64);
    const auto run = run_ok(test_child({"err", "100000", "eline", "line 4998", "eline", "line 4999", "line", "out"}),
                            options);
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.err.size(), 64u);
    EXPECT_TRUE(run.err.ends_with("eeeeline 4998\nline 4999\n"));
    EXPECT_TRUE(run.err_cut);
    EXPECT_EQ(run.out, "out\n");
    EXPECT_FALSE(run.out_cut);
}

// Output streamed to a sink is seen whole and in order, is not kept, and
// is not held to the cap of kept output.
TEST(Process, AStdoutSinkSeesEveryByteAndNothingIsKept)
{
    CaptureOptions options;
    options.stdout_cap = OutputCap::stop_after(10);
    std::size_t seen = 0;
    std::size_t calls = 0;
    bool in_order = true;
    options.stdout_sink = [&](std::string_view piece) {
        for (char c : piece) in_order = in_order && c == static_cast<char>('a' + seen++ % 26);
        ++calls;
    };
    const auto run = run_ok(test_child({"abc", "52000", "eline", "err"}), options);
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(seen, 52000u);
    EXPECT_TRUE(in_order);
    EXPECT_GE(calls, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.out_cut);
    EXPECT_EQ(run.err, "err\n");
}

} // namespace
} // namespace qrn::platform
