#include "platform/process_group.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <unistd.h>

#include "child_support.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::ends_soon;
using qrn::testing::shell;
using qrn::testing::TempDir;
using qrn::testing::wait_for_content;

// The process group of a process, from /proc.
long group_of(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    long parent = 0;
    long group = 0;
    rest >> state >> parent >> group;
    return group;
}

// Ends a child that a failed test left running.
struct ChildGuard {
    ProcessId pid;
    ~ChildGuard()
    {
        if (pid <= 0) return;
        ::kill(-pid, SIGKILL);
        (void)wait_for_exit(pid, 5s);
    }
};

TEST(ProcessGroup, TheChildLeadsAGroupOfItsOwnWithEveryStreamOnTheNullDevice)
{
    TempDir dir;
    const auto report = (dir / "report").string();
    // The substitution runs readlink in a subshell, leaving the shell's own
    // streams as they were given.
    auto child = start_in_own_group(shell("streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                                          "echo \"$streams\" > '" + report + "'; echo done >> '" + report +
                                          "'; sleep 30"));
    ASSERT_TRUE(child) << child.error().message();
    ChildGuard guard{*child};
    EXPECT_EQ(wait_for_content(dir / "report", "done\n"), "/dev/null\n/dev/null\n/dev/null\ndone\n");
    EXPECT_EQ(group_of(*child), *child);
    EXPECT_NE(group_of(*child), ::getpgrp());
    EXPECT_TRUE(process_alive(*child));
    EXPECT_TRUE(group_alive(*child));
    // Not waited for: it still runs.
    EXPECT_EQ(reap_if_ended(*child).value(), std::nullopt);
}

TEST(ProcessGroup, TerminatingTheGroupEndsTheChildAndWhatItStarted)
{
    TempDir dir;
    auto child = start_in_own_group(shell("sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; wait"));
    ASSERT_TRUE(child);
    ChildGuard guard{*child};
    const long grandchild = std::stol(wait_for_content(dir / "grandchild"));
    ASSERT_TRUE(terminate_group(*child));
    EXPECT_EQ(wait_for_exit(*child, 5s).value(), (ExitStatus{ExitStatus::Kind::signalled, SIGTERM}));
    EXPECT_TRUE(ends_soon(grandchild));
    guard.pid = 0;
}

TEST(ProcessGroup, KillingTheGroupEndsAChildThatIgnoresTermination)
{
    TempDir dir;
    auto child = start_in_own_group(shell("trap '' TERM; echo ready > '" + (dir / "ready").string() +
                                          "'; while :; do :; done"));
    ASSERT_TRUE(child);
    ChildGuard guard{*child};
    wait_for_content(dir / "ready");
    ASSERT_TRUE(terminate_group(*child));
    // A bounded wait returns with the child still running.
    EXPECT_EQ(wait_for_exit(*child, 200ms).value(), std::nullopt);
    EXPECT_TRUE(group_alive(*child));
    ASSERT_TRUE(kill_group(*child));
    EXPECT_EQ(wait_for_exit(*child, 5s).value(), (ExitStatus{ExitStatus::Kind::signalled, SIGKILL}));
    EXPECT_FALSE(group_alive(*child));
    EXPECT_EQ(terminate_group(*child).error(), std::errc::no_such_process);
    guard.pid = 0;
}

TEST(ProcessGroup, ReapingTellsAnEndedChildOnce)
{
    auto child = start_in_own_group(shell("exit 7"));
    ASSERT_TRUE(child);
    EXPECT_EQ(wait_for_exit(*child, 5s).value(), (ExitStatus{ExitStatus::Kind::exited, 7}));
    EXPECT_FALSE(process_alive(*child));
    EXPECT_EQ(reap_if_ended(*child).error(), std::errc::no_child_process);
}

// Ids that kill(2) reads as "my own group" or "every process" never go out.
TEST(ProcessGroup, IdsThatWouldReachOtherProcessesAreRefused)
{
    for (const ProcessId group : {0, 1, -1, -42, static_cast<ProcessId>(::getpgrp())}) {
        EXPECT_EQ(terminate_group(group).error(), std::errc::invalid_argument) << group;
        EXPECT_EQ(kill_group(group).error(), std::errc::invalid_argument) << group;
    }
    EXPECT_FALSE(process_alive(0));
    EXPECT_FALSE(process_alive(-1));
    EXPECT_FALSE(group_alive(1));
    EXPECT_EQ(reap_if_ended(0).error(), std::errc::invalid_argument);
    EXPECT_EQ(reap_if_ended(-1).error(), std::errc::invalid_argument);
}

TEST(ProcessGroup, AMissingProgramIsNotFound)
{
    EXPECT_EQ(start_in_own_group({"qrn-test-no-such-engine", {}, std::nullopt}).error(),
              std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace qrn::platform
