#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <climits>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "child_support.hpp"
#include "platform/fs.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::ends_soon;
using qrn::testing::shell;
using qrn::testing::TempDir;
using qrn::testing::write_script;
namespace fs = std::filesystem;

constexpr ExitStatus exited(int code) { return {ExitStatus::Kind::exited, code}; }
constexpr ExitStatus signalled(int signal) { return {ExitStatus::Kind::signalled, signal}; }

CapturedRun run_ok(const ChildCommand& command, const CaptureOptions& options = {})
{
    auto run = run_captured(command, options);
    EXPECT_TRUE(run) << (run ? "" : run.error().message());
    return run ? std::move(*run) : CapturedRun{};
}

// The child alternates megabytes between its two pipes; a reader that took
// one pipe to its end first would wait for ever on a child blocked writing
// the other.
TEST(Process, BothPipesAreReadWholeWhileTheChildFillsThemInTurn)
{
    const auto run = run_ok(shell("i=0; while [ $i -lt 10 ]; do "
                                  "head -c 1048576 /dev/zero | tr '\\0' o; "
                                  "head -c 1048576 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done"));
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.status, exited(0));
    EXPECT_EQ(run.out.size(), 10u << 20);
    EXPECT_EQ(run.err.size(), 10u << 20);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'o'), static_cast<long>(run.out.size()));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), 'e'), static_cast<long>(run.err.size()));
    EXPECT_FALSE(run.out_cut || run.err_cut || run.pipes_left_open);
}

TEST(Process, ArgumentsReachTheChildAsTheyAreWithoutAShell)
{
    const auto run = run_ok({"printf", {"[%s]\\n", "a b", "", "$HOME", "'q'", "日本語"}, std::nullopt});
    EXPECT_EQ(run.out, "[a b]\n[]\n[$HOME]\n['q']\n[日本語]\n");
    // A NUL byte cannot pass; the text is refused rather than cut short.
    EXPECT_EQ(run_captured({"printf", {std::string("a\0b", 3)}, std::nullopt}).error(), std::errc::invalid_argument);
}

TEST(Process, ProgramsThatCannotStartAreReportedWithTheirCause)
{
    TempDir dir;
    qrn::testing::write_file(dir / "plain.sh", "#!/bin/sh\necho hi\n");
    const auto not_found = std::errc::no_such_file_or_directory;
    EXPECT_EQ(run_captured({(dir / "missing").string(), {}, std::nullopt}).error(), not_found);
    EXPECT_EQ(run_captured({"qrn-test-no-such-program", {}, std::nullopt}).error(), not_found);
    EXPECT_EQ(run_captured({"", {}, std::nullopt}).error(), not_found);
    // Execute permission is needed even by root, who may read anything.
    EXPECT_EQ(run_captured({(dir / "plain.sh").string(), {}, std::nullopt}).error(), std::errc::permission_denied);
    EXPECT_EQ(run_captured({dir.path().string(), {}, std::nullopt}).error(), std::errc::permission_denied);
}

TEST(Process, ExitCodesAndSignalsAreToldApart)
{
    EXPECT_EQ(run_ok(shell("exit 3")).status, exited(3));
    EXPECT_EQ(run_ok(shell("exit 255")).status, exited(255));
    const auto killed = run_ok(shell("kill -USR1 $$"));
    EXPECT_EQ(killed.end, RunEnd::finished);
    EXPECT_EQ(killed.status, signalled(SIGUSR1));

    EXPECT_EQ(exit_status_text(exited(0)), "exit code: 0");
    EXPECT_EQ(exit_status_text(exited(3)), "exit code: 3");
    EXPECT_EQ(exit_status_text(exited(0x7fffffff)), "exit code: 2147483647");
    EXPECT_EQ(exit_status_text(exited(INT_MIN)), "exit code: 0x80000000");
    EXPECT_EQ(exit_status_text(exited(-1073741515)), "exit code: 0xc0000135");
    EXPECT_EQ(exit_status_text(signalled(SIGKILL)), "signal: 9 (SIGKILL)");
    EXPECT_EQ(exit_status_text(signalled(SIGUSR1)), "signal: 10 (SIGUSR1)");
    EXPECT_EQ(exit_status_text(signalled(SIGRTMIN + 3)), "signal: " + std::to_string(SIGRTMIN + 3));
    EXPECT_TRUE(exited(0).success());
    EXPECT_FALSE(exited(1).success());
    EXPECT_FALSE(signalled(0).success());
}

TEST(Process, TheWorkingFolderIsWhereTheChildStarts)
{
    TempDir dir;
    fs::create_directory(dir / "work");
    ChildCommand command = shell("pwd -P");
    command.working_folder = dir / "work";
    EXPECT_EQ(run_ok(command).out, real_path(dir / "work")->string() + "\n");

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
    write_script(dir / "here" / "tool", "echo here");
    write_script(dir / "work" / "tool", "echo work");
    const fs::path before = fs::current_path();
    fs::current_path(dir / "here");
    auto run = run_captured({"./tool", {}, dir / "work"});
    fs::current_path(before);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, "here\n");
}

// The tool ignores SIGPIPE and may block signals on a thread; the child
// must start with neither, or ffmpeg would go on writing into a closed pipe.
TEST(Process, TheChildStartsWithDefaultSignalHandling)
{
    const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigset_t old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    const auto run = run_ok({"grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, std::nullopt});
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    std::signal(SIGPIPE, old_pipe);
    // The C library keeps two real-time signals of its own (32 and 33)
    // ignored; the standard signals 1 to 31 are the ones that matter.
    EXPECT_EQ(run.out.substr(0, 25), "SigBlk:\t0000000000000000\n");
    ASSERT_EQ(run.out.size(), 50u) << run.out;
    EXPECT_EQ(run.out.substr(25, 8), "SigIgn:\t");
    EXPECT_EQ(std::stoull(run.out.substr(33, 16), nullptr, 16) & 0x7fffffffu, 0u) << run.out;
}

TEST(Process, ATimeOutEndsTheChildAndWhatItStartedInItsGroup)
{
    TempDir dir;
    CaptureOptions options;
    options.time_limit = 300ms;
    options.own_process_group = true;
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_ok(shell("sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; sleep 30"), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.end, RunEnd::timed_out);
    EXPECT_EQ(run.status, signalled(SIGTERM));
    const long grandchild = std::stol(qrn::testing::read_file(dir / "grandchild"));
    EXPECT_TRUE(ends_soon(grandchild));
}

TEST(Process, AChildThatIgnoresTerminationIsKilledAfterTheGrace)
{
    for (const bool own_group : {false, true}) {
        CaptureOptions options;
        options.time_limit = 300ms;
        options.stop_grace = 200ms;
        options.own_process_group = own_group;
        const auto run = run_ok(shell("trap '' TERM; while :; do :; done"), options);
        EXPECT_EQ(run.end, RunEnd::timed_out);
        EXPECT_EQ(run.status, signalled(SIGKILL)) << "own group " << own_group;
    }
}

// The child is done, but something it started in the background still
// holds the pipes: the capture ends after the drain limit, not when that
// process does.
TEST(Process, APipeHeldByAGrandchildDoesNotHoldUpTheCapture)
{
    CaptureOptions options;
    options.drain_limit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_ok(shell("sleep 30 & echo $!; echo late >&2"), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.status, exited(0));
    EXPECT_TRUE(run.pipes_left_open);
    EXPECT_EQ(run.err, "late\n");
    const long grandchild = std::stol(run.out);
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

// "... 5 -> pipe:[1234]" lines of ls -l, as descriptor -> target.
std::map<int, std::string> descriptor_targets(const std::string& listing)
{
    std::map<int, std::string> targets;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        const auto arrow = text.find(" -> ");
        if (arrow == std::string::npos) continue;
        const auto number = text.rfind(' ', arrow - 1) + 1;
        targets[std::stoi(text.substr(number, arrow - number))] = text.substr(arrow + 4);
    }
    return targets;
}

// Two threads start children at the same moment, each child listing the
// descriptors it was given. Neither may hold an end of the other's pipes,
// or the other's capture would wait for it.
TEST(Process, NoPipeEndReachesAChildStartedAtTheSameTime)
{
    constexpr int rounds = 20;
    std::array<std::vector<std::string>, 2> listings;
    std::barrier start(2);
    auto spawn_rounds = [&](int side) {
        for (int i = 0; i < rounds; ++i) {
            start.arrive_and_wait();
            auto run = run_captured(shell("ls -l /proc/$$/fd; sleep 0.05"));
            listings[side].push_back(run ? run->out : "");
        }
    };
    std::thread other(spawn_rounds, 1);
    spawn_rounds(0);
    other.join();

    for (int i = 0; i < rounds; ++i) {
        const auto a = descriptor_targets(listings[0][i]);
        const auto b = descriptor_targets(listings[1][i]);
        ASSERT_TRUE(a.contains(1) && a.contains(2) && b.contains(1) && b.contains(2)) << listings[0][i] << listings[1][i];
        EXPECT_EQ(a.at(0), "/dev/null");
        EXPECT_TRUE(a.at(1).starts_with("pipe:") && a.at(2).starts_with("pipe:")) << listings[0][i];
        const std::set<std::string> own_a{a.at(1), a.at(2)};
        const std::set<std::string> own_b{b.at(1), b.at(2)};
        for (const auto& [fd, target] : a) EXPECT_FALSE(own_b.contains(target)) << "round " << i << " fd " << fd;
        for (const auto& [fd, target] : b) EXPECT_FALSE(own_a.contains(target)) << "round " << i << " fd " << fd;
    }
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
    const auto run = run_ok(shell("exec sleep 30"), options);
    requester.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.end, RunEnd::cancelled);
    EXPECT_EQ(run.status, signalled(SIGTERM));
    // Asked before the start: nothing is started.
    EXPECT_EQ(run_captured(shell("exit 0"), options).error(), std::errc::operation_canceled);
}

// Output only counts when the watcher calls it progress: a child that
// keeps talking without moving on is stopped like a silent one, and one that
// keeps moving on runs past the limit many times over.
TEST(Process, AChildThatStopsMovingOnIsStoppedAtTheStallLimit)
{
    struct Case {
        const char* script;
        std::chrono::milliseconds limit;
        RunEnd end;
    };
    for (const Case& c : {
             Case{"while :; do echo idle; sleep 0.05; done", 300ms, RunEnd::stalled},
             Case{"echo step; exec sleep 30", 300ms, RunEnd::stalled},
             Case{"i=0; while [ $i -lt 12 ]; do echo step; sleep 0.25; i=$((i+1)); done", 2000ms, RunEnd::finished},
         }) {
        CaptureOptions options;
        options.stall_limit = c.limit;
        std::string seen;
        options.progress = [&seen](std::string_view piece) {
            seen += piece;
            return piece.find("step") != std::string_view::npos;
        };
        const auto run = run_ok(shell(c.script), options);
        EXPECT_EQ(run.end, c.end) << c.script;
        EXPECT_EQ(run.status, c.end == RunEnd::stalled ? signalled(SIGTERM) : exited(0)) << c.script;
        // The watcher sees what is kept, too.
        EXPECT_EQ(run.out, seen) << c.script;
        EXPECT_FALSE(run.out.empty()) << c.script;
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
        const auto run = run_ok(shell("head -c " + std::to_string(c.written) + " /dev/zero"), options);
        EXPECT_EQ(run.end, c.end) << c.written;
        EXPECT_EQ(run.out.size(), c.kept) << c.written;
        EXPECT_EQ(run.out_cut, c.end == RunEnd::output_over_limit);
    }
    // A child that would write for ever is stopped.
    CaptureOptions options;
    options.stdout_cap = OutputCap::stop_after(100000);
    const auto endless = run_ok({"yes", {}, std::nullopt}, options);
    EXPECT_EQ(endless.end, RunEnd::output_over_limit);
    EXPECT_EQ(endless.out.size(), 100000u);
    EXPECT_EQ(endless.status.kind, ExitStatus::Kind::signalled);
}

TEST(Process, ATailCapKeepsTheLastBytes)
{
    CaptureOptions options;
    options.stderr_cap = OutputCap::tail(64);
    const auto run = run_ok(shell("i=0; while [ $i -lt 5000 ]; do echo \"line $i\" >&2; i=$((i+1)); done; echo out"),
                            options);
    EXPECT_EQ(run.end, RunEnd::finished);
    EXPECT_EQ(run.err.size(), 64u);
    EXPECT_TRUE(run.err.ends_with("line 4998\nline 4999\n"));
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
    const auto run = run_ok(shell("i=0; while [ $i -lt 2000 ]; do printf abcdefghijklmnopqrstuvwxyz; i=$((i+1)); done; "
                                  "echo err >&2"),
                            options);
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
