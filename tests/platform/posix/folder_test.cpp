#include "platform/folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/temp_dir.hpp"
#include "platform/user_file.hpp"

// What only POSIX has: permission bits, FIFOs, and folders that may be
// renamed while they are open.
namespace qrn::platform {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Folder, PermissionBitsAndFifos)
{
    TempDir dir;
    write_file(dir / "a", "a");
    ::chmod((dir / "a").c_str(), 0640);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->file_permission_bits("a").value(), 0640u);
    EXPECT_EQ(folder->entry_kind("fifo"), EntryKind::other);
    EXPECT_EQ(folder->file_permission_bits("fifo").value(), std::nullopt);
}

// The writer works inside the opened folder: renaming the folder away after
// it was opened does not send the file elsewhere.
TEST(Folder, WritesFollowTheOpenedFolder)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    auto folder = Folder::open(dir / "out", false);
    ASSERT_TRUE(folder);
    fs::rename(dir / "out", dir / "moved");
    ASSERT_TRUE(write_atomic(*folder, "page.html", "content"));
    EXPECT_EQ(read_file(dir / "moved" / "page.html"), "content");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

} // namespace
} // namespace qrn::platform
