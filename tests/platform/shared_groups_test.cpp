#include "platform/shared_groups.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "child_support.hpp"
#include "platform/lock_file.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::ends_soon;
using qrn::testing::is_running;
using qrn::testing::shell;
using qrn::testing::TempDir;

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
    const auto second_left = second->leave(1s, 1s);
    EXPECT_TRUE(second_left.last);
    EXPECT_TRUE(second_left.still_running.empty());
    EXPECT_FALSE(is_running(group.pid));
    EXPECT_FALSE(group_alive(group.pid));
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

TEST(SharedGroups, ARecordLeftByHoldersThatAreGoneIsNotActedOn)
{
    TempDir dir;
    SleepingGroup group;
    qrn::testing::write_file(dir / "engine.job", std::to_string(group.pid) + " 0\n");
    auto fresh = SharedGroups::join(dir / "engine.job", 1s);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->created());
    EXPECT_TRUE(fresh->leave(1s, 1s).last);
    EXPECT_TRUE(is_running(group.pid));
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
