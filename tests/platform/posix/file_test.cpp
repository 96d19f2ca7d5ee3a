#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/temp_dir.hpp"
#include "platform/io_result.hpp"

// What only POSIX has: FIFOs, and folders that open for reading.
namespace qrn::platform {
namespace {

using qrn::testing::TempDir;
namespace fs = std::filesystem;

TEST(File, ReadingAFolderFails)
{
    TempDir dir;
    auto file = File::open_read(dir.path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->read_all().error(), std::errc::is_a_directory);
}

// The writers that create when missing never wait on a FIFO.
TEST(File, OpenersThatCreateRefuseFifosWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto not_regular = make_error_code(PlatformErrc::not_regular);
    for (const auto open : {&File::open_read_write_keep, &File::open_append_no_link}) {
        EXPECT_EQ(open(dir / "fifo").error(), not_regular);
        EXPECT_EQ(open("/dev/null").error(), not_regular);
    }
}

// Readers never wait on a FIFO.
TEST(File, RegularReaderRefusesAFifoWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(File::open_read_regular(dir / "fifo").error(), PlatformErrc::not_regular);
    EXPECT_EQ(File::open_read_regular_readers_only(dir / "fifo").error(), PlatformErrc::not_regular);
}

} // namespace
} // namespace qrn::platform
