#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/io_result.hpp"
#include "platform/read_file.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::DEVICE_PATH;
using qrn::testing::make_link;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

// Every opener that refuses links leaves the link's target as it was.
TEST(File, OpenersThatRefuseLinksNeverTouchTheTarget)
{
    TempDir dir;
    write_file(dir / "target.txt", "keep");
    if (const auto why = make_link(dir / "target.txt", dir / "link.txt"); !why.empty()) GTEST_SKIP() << why;

    const auto link_error = make_error_code(PlatformErrc::is_link);
    EXPECT_EQ(File::create_truncate_no_link(dir / "link.txt").error(), link_error);
    EXPECT_EQ(File::open_append_no_link(dir / "link.txt").error(), link_error);
    EXPECT_EQ(File::open_read_no_link(dir / "link.txt").error(), link_error);
    // An exclusive create sees the name taken, whatever the link points to.
    EXPECT_EQ(File::create_exclusive(dir / "link.txt").error(), std::errc::file_exists);
    ASSERT_EQ(make_link(dir / "missing.txt", dir / "dangling.txt"), "");
    EXPECT_EQ(File::create_exclusive(dir / "dangling.txt").error(), std::errc::file_exists);
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));

    EXPECT_EQ(read_file(dir / "target.txt"), "keep");
    EXPECT_EQ(link_error.message(), "リンク(シンボリックリンク)なので開きません");
}

TEST(File, OpenReadFollowsLinks)
{
    TempDir dir;
    write_file(dir / "target.txt", "content");
    if (const auto why = make_link(dir / "target.txt", dir / "link.txt"); !why.empty()) GTEST_SKIP() << why;
    auto file = File::open_read(dir / "link.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->read_all().value(), "content");
}

TEST(File, CreateTruncateEmptiesAnExistingFile)
{
    TempDir dir;
    write_file(dir / "台本.txt", "old content");
    auto file = File::create_truncate_no_link(dir / "台本.txt");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("new"));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(dir / "台本.txt"), "new");
}

TEST(File, CreateExclusiveRefusesAnExistingFile)
{
    TempDir dir;
    ASSERT_TRUE(File::create_exclusive(dir / "新しい.wav"));
    EXPECT_EQ(File::create_exclusive(dir / "新しい.wav").error(), std::errc::file_exists);
}

TEST(File, AppendWritesAtTheEnd)
{
    TempDir dir;
    write_file(dir / "ログ", "one\n");
    auto file = File::open_append_no_link(dir / "ログ");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("two\n"));
    // Another writer in between: appends still go to the end.
    {
        std::ofstream other(dir / "ログ", std::ios::app | std::ios::binary);
        other << "three\n";
    }
    ASSERT_TRUE(file->write_all("four\n"));
    EXPECT_EQ(read_file(dir / "ログ"), "one\ntwo\nthree\nfour\n");
}

// A log with a second name elsewhere would take our lines there too.
TEST(File, AppendRefusesAFileWithOtherNames)
{
    TempDir dir;
    write_file(dir / "outside", "keep\n");
    fs::create_hard_link(dir / "outside", dir / "log");
    const auto refused = File::open_append_no_link(dir / "log");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PlatformErrc::has_other_names);
    EXPECT_EQ(refused.error().message(), "ハードリンクで別の名前もあるファイルには書き込みません");
    EXPECT_EQ(read_file(dir / "outside"), "keep\n");

    // Once the other name is gone the file is the log's alone again.
    fs::remove(dir / "outside");
    auto file = File::open_append_no_link(dir / "log");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("more\n"));
    EXPECT_EQ(read_file(dir / "log"), "keep\nmore\n");
}

TEST(File, LastByte)
{
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "lf", "a\r\n");
    write_file(dir / "open", "a");
    EXPECT_EQ(File::open_read(dir / "empty")->last_byte().value(), std::nullopt);
    EXPECT_EQ(File::open_read(dir / "lf")->last_byte().value(), '\n');
    EXPECT_EQ(File::open_read(dir / "open")->last_byte().value(), 'a');
}

TEST(File, ReadAllReadsMoreThanOneBuffer)
{
    TempDir dir;
    const std::string big(200000, 'x');
    write_file(dir / "big", big);
    EXPECT_EQ(File::open_read_no_link(dir / "big")->read_all().value(), big);
}

TEST(File, OpenReadWriteKeepCreatesAndKeepsContent)
{
    TempDir dir;
    ASSERT_TRUE(File::open_read_write_keep(dir / "new"));
    EXPECT_EQ(read_file(dir / "new"), "");
    write_file(dir / "full", "text");
    ASSERT_TRUE(File::open_read_write_keep(dir / "full"));
    EXPECT_EQ(read_file(dir / "full"), "text");
}

// The writers that create when missing never follow a link (a dangling one
// would make them create its target) and never write to a device.
TEST(File, OpenersThatCreateRefuseDevicesAndFolders)
{
    TempDir dir;
    fs::create_directory(dir / "フォルダ");
    const auto not_regular = make_error_code(PlatformErrc::not_regular);
    for (const auto open : {&File::open_read_write_keep, &File::open_append_no_link}) {
        EXPECT_EQ(open(DEVICE_PATH).error(), not_regular);
        EXPECT_FALSE(open(dir / "フォルダ"));
    }
    EXPECT_TRUE(fs::is_directory(dir / "フォルダ"));
    if (const auto why = make_link(dir / "target", dir / "dangling"); !why.empty()) GTEST_SKIP() << why;
    for (const auto open : {&File::open_read_write_keep, &File::open_append_no_link})
        EXPECT_EQ(open(dir / "dangling").error(), PlatformErrc::is_link);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// Readers never read a device without end and never take a folder for a file.
TEST(File, RegularReaderRefusesEverythingButFiles)
{
    TempDir dir;
    write_file(dir / "本文.txt", "content");
    fs::create_directory(dir / "folder");

    const auto not_regular = make_error_code(PlatformErrc::not_regular);
    EXPECT_EQ(File::open_read_regular(DEVICE_PATH).error(), not_regular);
    EXPECT_EQ(os_error_text(File::open_read_regular(dir / "folder").error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(os_error_text(File::open_read_regular(dir / "folder", false).error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(File::open_read_regular(dir / "本文.txt").value().read_all().value(), "content");
    EXPECT_EQ(File::open_read_regular(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(not_regular.message(), "通常のファイルではありません");

    if (const auto why = make_link(dir / "本文.txt", dir / "link.txt"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(File::open_read_regular(dir / "link.txt").value().read_all().value(), "content");
    EXPECT_EQ(File::open_read_regular(dir / "link.txt", false).error(), PlatformErrc::is_link);
}

TEST(File, BoundedReadAndSkip)
{
    TempDir dir;
    write_file(dir / "f.txt", "0123456789");
    auto file = File::open_read_regular(dir / "f.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size().value(), 10u);
    ASSERT_TRUE(file->skip(4));
    char buffer[3];
    EXPECT_EQ(file->read_some(buffer, 3).value(), 3u);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(File::open_read_regular(dir / "f.txt")->read_all(10).value(), "0123456789");
    EXPECT_EQ(File::open_read_regular(dir / "f.txt")->read_all(9).error(), PlatformErrc::too_large);
}

// Positional reads leave the read position alone, so threads may share one
// open file.
TEST(File, ReadAtReadsAtTheOffsetOnly)
{
    TempDir dir;
    write_file(dir / "f.bin", "0123456789");
    auto file = File::open_read_regular(dir / "f.bin");
    ASSERT_TRUE(file);
    char buffer[4];
    ASSERT_EQ(file->read_at(buffer, 4, 6).value(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file->read_at(buffer, 4, 8).value(), 2u);
    EXPECT_EQ(file->read_at(buffer, 4, 10).value(), 0u);
    EXPECT_EQ(file->read_at(buffer, 4, 1000).value(), 0u);
    EXPECT_EQ(file->read_all().value(), "0123456789");
}

} // namespace
} // namespace qrn::platform
