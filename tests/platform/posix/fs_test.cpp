#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../support/temp_dir.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Fs, IsLinkLooksAtTheEntryItself)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_directory_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "nothing", dir / "dangling");

    EXPECT_FALSE(is_link(dir / "file"));
    EXPECT_FALSE(is_link(dir / "folder"));
    EXPECT_FALSE(is_link(dir / "missing"));
    EXPECT_TRUE(is_link(dir / "to-file"));
    EXPECT_TRUE(is_link(dir / "to-folder"));
    EXPECT_TRUE(is_link(dir / "dangling"));

    EXPECT_TRUE(path_exists(dir / "to-file"));
    EXPECT_FALSE(path_exists(dir / "dangling"));
    EXPECT_FALSE(path_exists(dir / "missing"));
}

// ".." after a link climbs from where the link points, as the system resolves it.
TEST(Fs, RealPathResolvesDotDotAfterALinkPhysically)
{
    TempDir dir;
    fs::create_directories(dir / "elsewhere" / "inner");
    fs::create_directory(dir / "here");
    fs::create_directory_symlink(dir / "elsewhere" / "inner", dir / "here" / "lnk");
    const auto resolved = real_path(dir / "here" / "lnk" / "..");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, *real_path(dir / "elsewhere"));
    EXPECT_FALSE(real_path(dir / "missing"));
}

TEST(Fs, RenameReplacesALinkEntryNotItsTarget)
{
    TempDir dir;
    write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "name");
    write_file(dir / "new", "new");
    ASSERT_TRUE(rename_replacing(dir / "new", dir / "name"));
    EXPECT_FALSE(fs::is_symlink(dir / "name"));
    EXPECT_EQ(read_file(dir / "name"), "new");
    EXPECT_EQ(read_file(dir / "target"), "keep");
}

TEST(Fs, RenameOntoAFolderFails)
{
    TempDir dir;
    write_file(dir / "new", "new");
    fs::create_directory(dir / "folder");
    write_file(dir / "folder" / "inside", "x");
    EXPECT_FALSE(rename_replacing(dir / "new", dir / "folder"));
    EXPECT_TRUE(fs::exists(dir / "new"));
}

// Whatever stands at the destination, even a dangling link, stays as it is.
TEST(Fs, RenameWithoutReplacingMovesOnlyToAFreeName)
{
    TempDir dir;
    write_file(dir / "a", "a");
    ASSERT_TRUE(rename_no_replace(dir / "a", dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "b"), "a");
    write_file(dir / "c", "c");
    EXPECT_EQ(rename_no_replace(dir / "c", dir / "b").error(), std::errc::file_exists);
    fs::create_symlink(dir / "nothing", dir / "dangling");
    EXPECT_EQ(rename_no_replace(dir / "c", dir / "dangling").error(), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "b"), "a");
    EXPECT_EQ(read_file(dir / "c"), "c");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(Fs, RemoveFile)
{
    TempDir dir;
    write_file(dir / "file", "x");
    EXPECT_TRUE(remove_file(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
    EXPECT_EQ(remove_file(dir / "file").error(), std::errc::no_such_file_or_directory);
}

TEST(Fs, EntryKindReadsTheEntryItself)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "nothing", dir / "dangling");

    EXPECT_EQ(entry_kind(dir / "file"), EntryKind::file);
    EXPECT_EQ(entry_kind(dir / "folder"), EntryKind::folder);
    EXPECT_EQ(entry_kind(dir / "to-folder"), EntryKind::link);
    EXPECT_EQ(entry_kind(dir / "dangling"), EntryKind::link);
    EXPECT_EQ(entry_kind("/dev/null"), EntryKind::other);
    EXPECT_EQ(entry_kind(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(Fs, TargetKindFollowsLinks)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "nothing", dir / "dangling");

    EXPECT_EQ(target_kind(dir / "to-folder"), EntryKind::folder);
    EXPECT_EQ(target_kind(dir / "to-file"), EntryKind::file);
    EXPECT_EQ(target_kind("/dev/null"), EntryKind::other);
    EXPECT_EQ(target_kind(dir / "dangling").error(), std::errc::no_such_file_or_directory);
}

TEST(Fs, ListFolderGivesEveryNameButDotAndDotDot)
{
    TempDir dir;
    write_file(dir / "a.md", "x");
    fs::create_directory(dir / "サブ");
    fs::create_symlink(dir / "nothing", dir / ".hidden");
    const auto listed = list_folder(dir.path());
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->error);
    std::vector<fs::path> names = listed->names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{".hidden", "a.md", "サブ"}));

    EXPECT_EQ(list_folder(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(list_folder(dir / "a.md").error(), std::errc::not_a_directory);
}

TEST(Fs, CreateFoldersMakesTheMissingParents)
{
    TempDir dir;
    EXPECT_TRUE(create_folders(dir / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(create_folders(dir / "a" / "b"));
    write_file(dir / "file", "x");
    EXPECT_FALSE(create_folders(dir / "file"));
    EXPECT_FALSE(create_folders(dir / "file" / "c"));
}

TEST(Fs, CurrentDirectoryAndProcessId)
{
    EXPECT_EQ(current_directory().value(), fs::current_path());
    EXPECT_GT(process_id(), 0u);
}

} // namespace
} // namespace qrn::platform
