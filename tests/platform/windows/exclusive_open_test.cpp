#include "platform/exclusive_open.hpp"

#include <gtest/gtest.h>

#include "job_support.hpp"
#include "platform/lock_folder.hpp"
#include "platform/path_text.hpp"

namespace qrn::platform {
namespace {

TEST(ExclusiveOpen, ASecondOpenFromThisOrAnotherProgramFindsItBusyUntilItCloses)
{
    testing::TempDir dir;
    const auto path = dir / "start.lock";
    auto held = try_exclusive_open(path);
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(try_exclusive_open(path).value(), std::nullopt);
    auto other = testing::start_job_child({"lock", path_utf8_bytes(path), path_utf8_bytes(dir / "other")});
    EXPECT_EQ(testing::wait_for_written(dir / "other"), "busy\n");
    EXPECT_TRUE(other.end(std::chrono::seconds(20)));

    held->reset();
    auto again = try_exclusive_open(path);
    ASSERT_TRUE(again && *again);
    // Created once and kept, never truncated.
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(ExclusiveOpen, AFolderOfThatNameIsAnError)
{
    testing::TempDir dir;
    const auto held = try_exclusive_open(dir.path());
    EXPECT_FALSE(held);
}

TEST(LockFolder, IsTheUsersTemporaryFolder)
{
    testing::TempDir dir;
    const testing::ScopedVariable tmp(L"TMP", dir.path());
    EXPECT_EQ(user_lock_folder().value(), dir.path());
}

} // namespace
} // namespace qrn::platform
