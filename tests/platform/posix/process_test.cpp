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
#include "test_child.hpp"
#include "platform/fs.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::exited;
using qrn::testing::run_ok;
using qrn::testing::ends_soon;
using qrn::testing::shell;
using qrn::testing::TempDir;
using qrn::testing::write_script;
namespace fs = std::filesystem;

constexpr ExitStatus signalled(int signal) { return {ExitStatus::Kind::signalled, signal}; }


TEST(Process, ProgramsThatMayNotRunAreRefused)
{
    TempDir dir;
    qrn::testing::write_file(dir / "plain.sh", "#!/bin/sh\necho hi\n");
    // Execute permission is needed even by root, who may read anything.
    EXPECT_EQ(run_captured({(dir / "plain.sh").string(), {}, std::nullopt}).error(), std::errc::permission_denied);
    EXPECT_EQ(run_captured({dir.path().string(), {}, std::nullopt}).error(), std::errc::permission_denied);
}

TEST(Process, SignalsAreToldApartFromExitCodes)
{
    EXPECT_EQ(run_ok(shell("exit 3")).status, exited(3));
    const auto killed = run_ok(shell("kill -USR1 $$"));
    EXPECT_EQ(killed.end, RunEnd::finished);
    EXPECT_EQ(killed.status, signalled(SIGUSR1));

    EXPECT_EQ(exit_status_text(signalled(SIGKILL)), "signal: 9 (SIGKILL)");
    EXPECT_EQ(exit_status_text(signalled(SIGUSR1)), "signal: 10 (SIGUSR1)");
    EXPECT_EQ(exit_status_text(signalled(SIGRTMIN + 3)), "signal: " + std::to_string(SIGRTMIN + 3));
    EXPECT_FALSE(signalled(0).success());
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
TEST(Process, EachOfTwoChildrenStartedAtOnceHoldsOnlyItsOwnDescriptors)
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

} // namespace
} // namespace qrn::platform
