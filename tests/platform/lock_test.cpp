#include "platform/lock.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace qrn::platform {
namespace {

TEST(Lock, SecondOpenFileInTheSameProcessIsRefusedUntilTheFirstCloses)
{
    qrn::testing::TempDir dir;
    auto first = File::open_read_write_keep(dir / "lock");
    auto second = File::open_read_write_keep(dir / "lock");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(try_lock_exclusive(*first).value(), LockOutcome::locked);
    EXPECT_EQ(try_lock_exclusive(*second).value(), LockOutcome::held_elsewhere);
    ASSERT_TRUE(first->close());
    EXPECT_EQ(try_lock_exclusive(*second).value(), LockOutcome::locked);
}

} // namespace
} // namespace qrn::platform
