#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/read_file.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::DEVICE_PATH;
using qrn::testing::make_link;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Fs, IsLinkLooksAtTheEntryItself)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(is_link(dir / "file"));
    EXPECT_FALSE(is_link(dir / "folder"));
    EXPECT_FALSE(is_link(dir / "missing"));
    EXPECT_TRUE(path_exists(dir / "file"));
    EXPECT_FALSE(path_exists(dir / "missing"));

    if (const auto why = make_link(dir / "file", dir / "to-file"); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(make_link(dir / "folder", dir / "to-folder", true), "");
    ASSERT_EQ(make_link(dir / "nothing", dir / "dangling"), "");
    EXPECT_TRUE(is_link(dir / "to-file"));
    EXPECT_TRUE(is_link(dir / "to-folder"));
    EXPECT_TRUE(is_link(dir / "dangling"));
    EXPECT_TRUE(path_exists(dir / "to-file"));
    EXPECT_FALSE(path_exists(dir / "dangling"));
}

// ".." after a link climbs from where the link points, as the system resolves it.
TEST(Fs, RealPathResolvesDotDotAfterALinkPhysically)
{
    TempDir dir;
    fs::create_directories(dir / "elsewhere" / "inner");
    fs::create_directory(dir / "here");
    if (const auto why = make_link(dir / "elsewhere" / "inner", dir / "here" / "lnk", true); !why.empty())
        GTEST_SKIP() << why;
    const auto resolved = real_path(dir / "here" / "lnk" / "..");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, *real_path(dir / "elsewhere"));
}

TEST(Fs, RealPathOfAMissingPathIsNone)
{
    TempDir dir;
    EXPECT_FALSE(real_path(dir / "missing"));
}

TEST(Fs, RenameReplacesALinkEntryNotItsTarget)
{
    TempDir dir;
    write_file(dir / "target", "keep");
    if (const auto why = make_link(dir / "target", dir / "name"); !why.empty()) GTEST_SKIP() << why;
    write_file(dir / "new", "new");
    ASSERT_TRUE(rename_replacing(dir / "new", dir / "name"));
    EXPECT_FALSE(fs::is_symlink(dir / "name"));
    EXPECT_EQ(read_file(dir / "name"), "new");
    EXPECT_EQ(read_file(dir / "target"), "keep");
}

TEST(Fs, RenameReplacesAFileWhole)
{
    TempDir dir;
    write_file(dir / "新", "new");
    write_file(dir / "旧", "a longer old content");
    ASSERT_TRUE(rename_replacing(dir / "新", dir / "旧"));
    EXPECT_EQ(read_file(dir / "旧"), "new");
    EXPECT_FALSE(fs::exists(dir / "新"));
}

TEST(Fs, RenameOntoAFolderFails)
{
    TempDir dir;
    write_file(dir / "new", "new");
    fs::create_directory(dir / "folder");
    write_file(dir / "folder" / "inside", "x");
    EXPECT_FALSE(rename_replacing(dir / "new", dir / "folder"));
    EXPECT_TRUE(fs::exists(dir / "new"));
    EXPECT_EQ(read_file(dir / "folder" / "inside"), "x");
}

// Whatever stands at the destination stays as it is.
TEST(Fs, RenameWithoutReplacingMovesOnlyToAFreeName)
{
    TempDir dir;
    write_file(dir / "a", "a");
    ASSERT_TRUE(rename_no_replace(dir / "a", dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "b"), "a");
    write_file(dir / "c", "c");
    EXPECT_EQ(rename_no_replace(dir / "c", dir / "b").error(), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "b"), "a");
    EXPECT_EQ(read_file(dir / "c"), "c");
    if (const auto why = make_link(dir / "nothing", dir / "dangling"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(rename_no_replace(dir / "c", dir / "dangling").error(), std::errc::file_exists);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(Fs, RemoveFileAndEmptyFolder)
{
    TempDir dir;
    write_file(dir / "ファイル", "x");
    EXPECT_TRUE(remove_file(dir / "ファイル"));
    EXPECT_FALSE(fs::exists(dir / "ファイル"));
    EXPECT_EQ(remove_file(dir / "ファイル").error(), std::errc::no_such_file_or_directory);
    // Read-only is no bar, as the folder's entry is what goes.
    write_file(dir / "読み取り専用", "x");
    fs::permissions(dir / "読み取り専用", fs::perms::owner_read);
    EXPECT_TRUE(remove_file(dir / "読み取り専用"));
    EXPECT_FALSE(fs::exists(dir / "読み取り専用"));

    fs::create_directories(dir / "空" / "中");
    EXPECT_EQ(os_error_text(remove_file(dir / "空").error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(remove_empty_folder(dir / "空").error(), std::errc::directory_not_empty);
    EXPECT_TRUE(remove_empty_folder(dir / "空" / "中"));
    EXPECT_TRUE(remove_empty_folder(dir / "空"));
    EXPECT_FALSE(fs::exists(dir / "空"));
}

TEST(Fs, EntryKindReadsTheEntryItself)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(entry_kind(dir / "file"), EntryKind::file);
    EXPECT_EQ(entry_kind(dir / "folder"), EntryKind::folder);
    EXPECT_EQ(entry_kind(DEVICE_PATH), EntryKind::other);
    EXPECT_EQ(entry_kind(dir / "missing").error(), std::errc::no_such_file_or_directory);

    if (const auto why = make_link(dir / "folder", dir / "to-folder", true); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(make_link(dir / "nothing", dir / "dangling"), "");
    EXPECT_EQ(entry_kind(dir / "to-folder"), EntryKind::link);
    EXPECT_EQ(entry_kind(dir / "dangling"), EntryKind::link);
}

TEST(Fs, TargetKindFollowsLinks)
{
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(target_kind(DEVICE_PATH), EntryKind::other);
    EXPECT_EQ(target_kind(dir / "file"), EntryKind::file);

    if (const auto why = make_link(dir / "folder", dir / "to-folder", true); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(make_link(dir / "file", dir / "to-file"), "");
    ASSERT_EQ(make_link(dir / "nothing", dir / "dangling"), "");
    EXPECT_EQ(target_kind(dir / "to-folder"), EntryKind::folder);
    EXPECT_EQ(target_kind(dir / "to-file"), EntryKind::file);
    EXPECT_EQ(target_kind(dir / "dangling").error(), std::errc::no_such_file_or_directory);
}

TEST(Fs, ListFolderGivesEveryNameButDotAndDotDot)
{
    TempDir dir;
    write_file(dir / "a.md", "x");
    write_file(dir / ".hidden", "x");
    fs::create_directory(dir / "サブ");
    const auto listed = list_folder(dir.path());
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->error);
    std::vector<std::string> names;
    for (const auto& name : listed->names) names.push_back(path_utf8_bytes(name));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.md", "サブ"}));

    EXPECT_EQ(list_folder(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(os_error_text(list_folder(dir / "a.md").error()), qrn::testing::file_as_folder_text());
}

TEST(Fs, CreateFoldersMakesTheMissingParents)
{
    TempDir dir;
    EXPECT_TRUE(create_folders(dir / "あ" / "い"));
    EXPECT_TRUE(fs::is_directory(dir / "あ" / "い"));
    EXPECT_TRUE(create_folders(dir / "あ" / "い"));
    write_file(dir / "file", "x");
    EXPECT_FALSE(create_folders(dir / "file"));
    EXPECT_FALSE(create_folders(dir / "file" / "c"));
}

TEST(Fs, RemoveTreeRemovesEverythingAndLinksThemselves)
{
    TempDir dir;
    TempDir outside;
    write_file(outside / "kept.txt", "kept");
    fs::create_directories(dir / "seg" / "深い" / "空");
    write_file(dir / "seg" / "cut_0001.mp4", "x");
    write_file(dir / "seg" / "深い" / "読み取り専用.txt", "x");
    fs::permissions(dir / "seg" / "深い" / "読み取り専用.txt", fs::perms::owner_read);
    const bool linked = make_link(outside.path(), dir / "seg" / "link", true).empty();
    ASSERT_TRUE(remove_tree(dir / "seg"));
    EXPECT_FALSE(fs::exists(dir / "seg"));
    EXPECT_EQ(read_file(outside / "kept.txt"), "kept") << linked;
    // Missing is fine; a file is removed as a file.
    EXPECT_TRUE(remove_tree(dir / "seg"));
    write_file(dir / "file", "x");
    EXPECT_TRUE(remove_tree(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(Fs, CurrentDirectoryAndProcessId)
{
    EXPECT_EQ(current_directory().value(), fs::current_path());
    EXPECT_GT(process_id(), 0u);
}

} // namespace
} // namespace qrn::platform
