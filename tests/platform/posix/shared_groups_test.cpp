#include "platform/shared_groups.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "child_support.hpp"
#include "platform/lock_file.hpp"
#include "platform/posix/group_record.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::ends_soon;
using qrn::testing::is_running;
using qrn::testing::shell;
using qrn::testing::TempDir;
using qrn::testing::group_ends_soon;
using qrn::testing::wait_for_content;

// A sleeping child in a group of its own, killed if a test leaves it.
struct SleepingGroup {
    ProcessId pid = start_in_own_group(shell("sleep 30 & sleep 30")).value();
    ~SleepingGroup()
    {
        (void)kill_group(pid);
        (void)wait_for_exit(pid, 5s);
    }
};

TEST(SharedGroups, TheLastHolderToLeaveEndsTheRecordedGroups)
{
    TempDir dir;
    const auto record = dir / "engine.job";
    auto first = SharedGroups::join(record, 1s);
    auto second = SharedGroups::join(record, 1s);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->created());
    EXPECT_FALSE(second->created());
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    SleepingGroup group;
    ASSERT_TRUE(first->add(group.pid));
    const auto first_left = first->leave(1s, 1s);
    EXPECT_FALSE(first_left.last);
    EXPECT_TRUE(is_running(group.pid));
    // Generous waits: they end as soon as the group has.
    const auto second_left = second->leave(5s, 10s);
    EXPECT_TRUE(second_left.last);
    EXPECT_TRUE(second_left.still_running.empty());
    EXPECT_FALSE(is_running(group.pid));
    // The background sleep, orphaned, stays a zombie of the group until the
    // system's reaper gets to it: only running processes count.
    EXPECT_TRUE(group_ends_soon(group.pid));
}

TEST(SharedGroups, AProcessThatLeftTheGroupIsEndedWithIt)
{
    TempDir dir;
    const auto pid_file = dir / "detached";
    SleepingGroup group{start_in_own_group(shell("setsid sh -c 'echo $$ > " + pid_file.string() +
                                                 "; exec sleep 30' & exec sleep 30"))
                            .value()};
    const long detached = std::stol(wait_for_content(pid_file));
    ASSERT_TRUE(is_running(detached));
    auto hold = SharedGroups::join(dir / "engine.job", 1s);
    ASSERT_TRUE(hold);
    ASSERT_TRUE(hold->add(group.pid));
    const auto left = hold->leave(5s, 10s);
    EXPECT_TRUE(left.last);
    EXPECT_TRUE(left.still_running.empty());
    EXPECT_TRUE(ends_soon(detached));
}

TEST(SharedGroups, DroppingAHoldLetsGoLikeLeaving)
{
    TempDir dir;
    SleepingGroup group;
    {
        auto only = SharedGroups::join(dir / "engine.job", 1s);
        ASSERT_TRUE(only);
        ASSERT_TRUE(only->add(group.pid));
    }
    EXPECT_FALSE(is_running(group.pid));
}

// Holders killed outright (SIGKILL, the out-of-memory killer) leave their
// groups running; the next program to join finds no holder and ends them,
// unless the recorded leader's id names another process now.
TEST(SharedGroups, ARecordLeftByHoldersThatAreGoneIsEndedByTheNextToJoin)
{
    struct Case {
        const char* name;
        bool same_process;
        bool ended;
    };
    for (const Case& c : {Case{"the recorded process", true, true}, Case{"another process", false, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SleepingGroup group;
        const unsigned long long mark = c.same_process ? group_record::start_mark(group.pid) : 1;
        qrn::testing::write_file(dir / "engine.job", std::to_string(group.pid) + " " + std::to_string(mark) + "\n");
        auto fresh = SharedGroups::join(dir / "engine.job", 1s);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->created());
        EXPECT_EQ(qrn::testing::read_file(dir / "engine.job"), "");
        EXPECT_EQ(is_running(group.pid), !c.ended);
        EXPECT_TRUE(fresh->leave(1s, 1s).last);
    }
}

TEST(SharedGroups, AGroupWhoseLeaderIdNowNamesAnotherProcessIsLeftAlone)
{
    TempDir dir;
    SleepingGroup group;
    auto hold = SharedGroups::join(dir / "engine.job", 1s);
    ASSERT_TRUE(hold);
    // As if the recorded leader had ended and its id gone to this process.
    std::ofstream(dir / "engine.job", std::ios::app) << group.pid << " 1\n";
    EXPECT_TRUE(hold->leave(1s, 1s).last);
    EXPECT_TRUE(is_running(group.pid));
}

TEST(SharedGroups, ALinkInPlaceOfTheRecordIsRefused)
{
    TempDir dir;
    std::filesystem::create_symlink(dir / "target", dir / "engine.job");
    const auto hold = SharedGroups::join(dir / "engine.job", 1s);
    ASSERT_FALSE(hold);
    EXPECT_EQ(hold.error(), make_error_code(PlatformErrc::is_link));
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(LockFile, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto fifo = open_lock_file(dir / "fifo");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), make_error_code(PlatformErrc::not_regular));
    qrn::testing::write_file(dir / "kept", "content");
    ASSERT_TRUE(open_lock_file(dir / "kept"));
    EXPECT_EQ(qrn::testing::read_file(dir / "kept"), "content");
}

} // namespace
} // namespace qrn::platform
