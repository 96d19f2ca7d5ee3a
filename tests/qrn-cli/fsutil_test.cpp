#include "qrn-cli/fsutil.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/fs.hpp"
#include "platform/io_result.hpp"

namespace qrn {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Sha256File, KnownDigests)
{
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "abc", "abc");
    // One byte more than the read buffer: the digest spans two reads.
    write_file(dir / "big", std::string((1 << 20) + 1, 'a'));
    EXPECT_EQ(sha256_file(dir / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_file(dir / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_file(dir / "big").value(), "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a");
    EXPECT_EQ(sha256_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(WriteAtomic, TemporaryName)
{
    const std::string pid = std::to_string(platform::process_id());
    EXPECT_EQ(atomic_temp_path("sub/台本.txt").native(), "sub/.台本.txt.tmp-" + pid);
    EXPECT_EQ(atomic_temp_path("台本.txt").native(), ".台本.txt.tmp-" + pid);
}

TEST(WriteAtomic, CreatesReplacesAndEmpties)
{
    TempDir dir;
    ASSERT_TRUE(write_atomic(dir / "new.txt", "created"));
    EXPECT_EQ(read_file(dir / "new.txt"), "created");
    ASSERT_TRUE(write_atomic(dir / "new.txt", "replaced whole"));
    EXPECT_EQ(read_file(dir / "new.txt"), "replaced whole");
    ASSERT_TRUE(write_atomic(dir / "new.txt", ""));
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(fs::file_size(dir / "new.txt"), 0u);
    EXPECT_FALSE(fs::exists(atomic_temp_path(dir / "new.txt")));
}

TEST(WriteAtomic, StaleTemporaryIsReplacedNeverWrittenThrough)
{
    TempDir dir;
    write_file(atomic_temp_path(dir / "a.txt"), "stale content, much longer than the new one");
    ASSERT_TRUE(write_atomic(dir / "a.txt", "new"));
    EXPECT_EQ(read_file(dir / "a.txt"), "new");
    EXPECT_FALSE(fs::exists(atomic_temp_path(dir / "a.txt")));

    // A link planted under the temporary name: its target stays as it was.
    write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", atomic_temp_path(dir / "b.txt"));
    ASSERT_TRUE(write_atomic(dir / "b.txt", "new"));
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_EQ(read_file(dir / "b.txt"), "new");
}

TEST(WriteAtomic, FailedRenameLeavesTheTargetAndNoTemporary)
{
    TempDir dir;
    fs::create_directory(dir / "target");
    write_file(dir / "target" / "inside", "keep");
    const auto result = write_atomic(dir / "target", "bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::is_a_directory);
    EXPECT_EQ(read_file(dir / "target" / "inside"), "keep");
    EXPECT_FALSE(fs::exists(atomic_temp_path(dir / "target")));
}

TEST(WriteAtomic, FailedCreateLeavesNothing)
{
    TempDir dir;
    const auto result = write_atomic(dir / "missing" / "a.txt", "bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The name held by a folder the temporary cannot replace: the create fails.
TEST(WriteAtomic, TemporaryNameTakenByAFolderFailsWithoutTouchingTheTarget)
{
    TempDir dir;
    write_file(dir / "a.txt", "old");
    fs::create_directories(atomic_temp_path(dir / "a.txt") / "x");
    const auto result = write_atomic(dir / "a.txt", "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "a.txt"), "old");
}

TEST(PlainFiles, WriteTruncatesAndRefusesLinks)
{
    TempDir dir;
    write_file(dir / "page.html", "a much longer old page");
    ASSERT_TRUE(write_file_plain(dir / "page.html", "new"));
    EXPECT_EQ(read_file(dir / "page.html"), "new");

    write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "link.html");
    EXPECT_EQ(write_file_plain(dir / "link.html", "x").error(), platform::PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
}

} // namespace
} // namespace qrn
