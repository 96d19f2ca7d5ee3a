#include "platform/lock.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::TempDir;

HANDLE open_shared(const std::filesystem::path& path, DWORD sharing)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The whole range is locked: a lock of any byte, near the start or far
// beyond the end, is refused to another handle with ERROR_LOCK_VIOLATION.
TEST(Lock, TheWholeRangeIsLockedAgainstEveryOtherHandle)
{
    TempDir dir;
    auto held = File::open_read_write_keep(dir / ".quorvane.lock");
    ASSERT_TRUE(held);
    ASSERT_EQ(try_lock_exclusive(*held).value(), LockOutcome::locked);

    const HANDLE other = open_shared(dir / ".quorvane.lock", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (const std::uint64_t offset : {0ULL, 1ULL, 1ULL << 40, ~0ULL - 1}) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) << offset;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << offset;
    }
    ::CloseHandle(other);

    // Closing lets go; the file stays, empty.
    ASSERT_TRUE(held->close());
    auto next = File::open_read_write_keep(dir / ".quorvane.lock");
    ASSERT_TRUE(next);
    EXPECT_EQ(try_lock_exclusive(*next).value(), LockOutcome::locked);
    EXPECT_EQ(next->size().value(), 0u);
}

// A lock taken by another handle reads as busy; the lock file opens with
// every sharing, so a reader or writer elsewhere does not stop it.
TEST(Lock, AnotherHandlesLockIsBusyAndOpenHandlesDoNotHinder)
{
    TempDir dir;
    const HANDLE other = open_shared(dir / "台本フォルダ.lock", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto file = File::open_read_write_keep(dir / "台本フォルダ.lock");
    ASSERT_TRUE(file);
    OVERLAPPED at{};
    ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    EXPECT_EQ(try_lock_exclusive(*file).value(), LockOutcome::held_elsewhere);
    ::CloseHandle(other);
    EXPECT_EQ(try_lock_exclusive(*file).value(), LockOutcome::locked);
}

// A file that another program holds open without sharing cannot be opened
// at all: that is the open's error (a sharing violation), never "busy".
TEST(Lock, AFileHeldWithoutSharingFailsToOpen)
{
    TempDir dir;
    const HANDLE other = open_shared(dir / ".quorvane.lock", 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto file = File::open_read_write_keep(dir / ".quorvane.lock");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), windows::error_of(ERROR_SHARING_VIOLATION));
    ::CloseHandle(other);
}

} // namespace
} // namespace qrn::platform
