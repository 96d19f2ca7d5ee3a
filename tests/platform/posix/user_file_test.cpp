#include "platform/user_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/temp_dir.hpp"

// What only POSIX has: permission bits beyond the owner's write bit, and FIFOs.
namespace qrn::platform {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(WriteAtomic, KeepsTheReplacedFilesPermissionBits)
{
    TempDir dir;
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0444), fs::perms(0640)}) {
        write_file(dir / "s.txt", "old");
        fs::permissions(dir / "s.txt", mode);
        ASSERT_TRUE(write_atomic(dir / "s.txt", "new"));
        EXPECT_EQ(fs::status(dir / "s.txt").permissions(), mode);
        EXPECT_EQ(read_file(dir / "s.txt"), "new");
        fs::permissions(dir / "s.txt", fs::perms(0600));
    }
}

// Given bits replace those of the file replaced, and those of a new file.
TEST(WriteAtomic, GivenPermissionBitsWinOverTheReplacedFiles)
{
    TempDir dir;
    write_file(dir / "backup", "old");
    fs::permissions(dir / "backup", fs::perms(0644));
    ASSERT_TRUE(write_atomic(dir / "backup", "new", 0600));
    EXPECT_EQ(fs::status(dir / "backup").permissions(), fs::perms(0600));
    ASSERT_TRUE(write_atomic(dir / "fresh", "new", 0440));
    EXPECT_EQ(fs::status(dir / "fresh").permissions(), fs::perms(0440));
    EXPECT_EQ(read_file(dir / "fresh"), "new");
}

// A FIFO under the name is refused as taken and never waited on.
TEST(WriteNewFile, RefusesAFifoWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    EXPECT_EQ(write_new_file(dir / "fifo.wav", "x").error(), std::errc::file_exists);
}

} // namespace
} // namespace qrn::platform
