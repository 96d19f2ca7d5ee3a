#include "qrn-cli/lock.hpp"

#include <gtest/gtest.h>

#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;

TEST(RunLock, CreatesAnEmptyFileThatOutlivesTheLock)
{
    TempDir dir;
    {
        auto guard = acquire_run_lock(dir.path());
        ASSERT_TRUE(guard);
        EXPECT_TRUE(std::filesystem::exists(dir / ".quorvane.lock"));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / ".quorvane.lock"));
    EXPECT_EQ(std::filesystem::file_size(dir / ".quorvane.lock"), 0u);
}

TEST(RunLock, SecondAcquireIsBusyUntilTheGuardGoes)
{
    TempDir dir;
    const auto folder = dir / "台本 フォルダ";
    std::filesystem::create_directory(folder);
    {
        auto first = acquire_run_lock(folder);
        ASSERT_TRUE(first);
        auto second = acquire_run_lock(folder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().to_string(),
                  "別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): " + folder.string());
        EXPECT_EQ(second.error().kind(), ErrorKind::Refused);
    }
    EXPECT_TRUE(acquire_run_lock(folder));
}

TEST(RunLock, FolderNamedLikeTheLockFileCannotBeOpened)
{
    TempDir dir;
    std::filesystem::create_directory(dir / ".quorvane.lock");
    auto guard = acquire_run_lock(dir.path());
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().to_string(),
              "ロックファイルを開けません: " + (dir / ".quorvane.lock").string() + ": " + testing::folder_as_file_text());
}

TEST(RunLock, MissingFolderCannotBeOpened)
{
    TempDir dir;
    auto guard = acquire_run_lock(dir / "missing");
    ASSERT_FALSE(guard);
    EXPECT_TRUE(guard.error().to_string().starts_with("ロックファイルを開けません: "));
    EXPECT_EQ(guard.error().kind(), ErrorKind::NotFound);
}

TEST(RunLock, ExistingContentIsKept)
{
    TempDir dir;
    write_file(dir / ".quorvane.lock", "someone wrote this");
    ASSERT_TRUE(acquire_run_lock(dir.path()));
    EXPECT_EQ(read_file(dir / ".quorvane.lock"), "someone wrote this");
}

} // namespace
} // namespace qrn
