#include "platform/user_file.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::entry_names;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

bool read_only(const fs::path& path) { return (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0; }

void make_read_only(const fs::path& path) { ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); }

// Windows will not rename over a read-only file by itself; the writer
// replaces it all the same, and the new file is read-only as the old one was.
TEST(WindowsUserFile, AReadOnlyFileIsReplacedAndStaysReadOnly)
{
    TempDir dir;
    write_file(dir / "台本.txt", "old");
    make_read_only(dir / "台本.txt");
    ASSERT_TRUE(write_atomic(dir / "台本.txt", "new"));
    EXPECT_EQ(read_file(dir / "台本.txt"), "new");
    EXPECT_TRUE(read_only(dir / "台本.txt"));
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"台本.txt"});

    // Bits given with the owner's write bit make it writable again.
    ASSERT_TRUE(write_atomic(dir / "台本.txt", "newer", 0600));
    EXPECT_EQ(read_file(dir / "台本.txt"), "newer");
    EXPECT_FALSE(read_only(dir / "台本.txt"));
    ASSERT_TRUE(write_atomic(dir / "新規.json", "{}", 0444));
    EXPECT_TRUE(read_only(dir / "新規.json"));
    ::SetFileAttributesW((dir / "新規.json").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsUserFile, InstallingOverAReadOnlyFileKeepsItReadOnly)
{
    TempDir dir;
    write_file(dir / "output.mp4", "old video");
    make_read_only(dir / "output.mp4");
    write_file(dir / "output.tmp.mp4", "new video");
    ASSERT_TRUE(install_file(dir / "output.tmp.mp4", dir / "output.mp4"));
    EXPECT_EQ(read_file(dir / "output.mp4"), "new video");
    EXPECT_TRUE(read_only(dir / "output.mp4"));
    EXPECT_FALSE(fs::exists(dir / "output.tmp.mp4"));
    ::SetFileAttributesW((dir / "output.mp4").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A target that another program holds open without delete sharing cannot
// be replaced: the commit fails, the temporary goes and the target is whole.
TEST(WindowsUserFile, ATargetHeldOpenElsewhereIsLeftAsItWas)
{
    TempDir dir;
    write_file(dir / "bubbles.json", "old");
    const HANDLE holder = ::CreateFileW((dir / "bubbles.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto written = write_atomic(dir / "bubbles.json", "new");
    ::CloseHandle(holder);
    ASSERT_FALSE(written);
    EXPECT_EQ(read_file(dir / "bubbles.json"), "old");
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"bubbles.json"});
}

// A folder stays open while a writer works in it: it cannot be renamed or
// removed from under the writer (POSIX follows the moved folder instead).
TEST(WindowsUserFile, TheWritersFolderCannotBeMovedMeanwhile)
{
    TempDir dir;
    fs::create_directory(dir / "出力");
    auto writer = UserFileWriter::create(dir / "出力" / "page.html");
    ASSERT_TRUE(writer);
    EXPECT_FALSE(::MoveFileExW((dir / "出力").c_str(), (dir / "moved").c_str(), 0));
    ASSERT_TRUE(writer->write("content"));
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(read_file(dir / "出力" / "page.html"), "content");
}

} // namespace
} // namespace qrn::platform
