#include "platform/folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/temp_dir.hpp"
#include "platform/user_file.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::entry_names;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Folder, OpeningRefusesALinkWhenAskedAndAnythingButAFolder)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "link");
    write_file(dir / "file", "x");
    EXPECT_TRUE(Folder::open(dir / "link"));
    EXPECT_EQ(Folder::open(dir / "link", false).error(), PlatformErrc::is_link);
    EXPECT_EQ(Folder::open(dir / "file", false).error(), std::errc::not_a_directory);
    EXPECT_EQ(Folder::open(dir / "missing").error(), std::errc::no_such_file_or_directory);
    const auto parent = Folder::open_parent_of("bare-name.txt");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->path(), ".");
}

TEST(Folder, EntriesAreNamesInTheFolderNeverPaths)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "inner", "keep");
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    for (const char* name : {"sub/inner", "..", ".", ""}) {
        EXPECT_EQ(folder->remove_file(name).error(), std::errc::invalid_argument) << name;
        EXPECT_EQ(folder->create_exclusive(name).error(), std::errc::invalid_argument) << name;
    }
    EXPECT_EQ(read_file(dir / "sub" / "inner"), "keep");
}

TEST(Folder, KindsPermissionsListingRenameAndRemoval)
{
    TempDir dir;
    write_file(dir / "a", "a");
    ::chmod((dir / "a").c_str(), 0640);
    fs::create_symlink("a", dir / "link");
    fs::create_directory(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);

    EXPECT_EQ(folder->entry_kind("a"), EntryKind::file);
    EXPECT_EQ(folder->entry_kind("link"), EntryKind::link);
    EXPECT_EQ(folder->entry_kind("sub"), EntryKind::folder);
    EXPECT_EQ(folder->entry_kind("fifo"), EntryKind::other);
    EXPECT_EQ(folder->file_permission_bits("a").value(), 0640u);
    EXPECT_EQ(folder->file_permission_bits("missing").value(), std::nullopt);
    EXPECT_EQ(folder->file_permission_bits("fifo").value(), std::nullopt);
    EXPECT_EQ(folder->file_permission_bits("link").error(), PlatformErrc::is_link);

    const auto listed = folder->list();
    ASSERT_TRUE(listed);
    std::set<std::string> names;
    for (const auto& name : listed->names) names.insert(name.string());
    EXPECT_EQ(names, (std::set<std::string>{"a", "link", "sub", "fifo"}));

    ASSERT_TRUE(folder->rename_replacing("a", "b"));
    ASSERT_TRUE(folder->remove_file("link"));
    EXPECT_FALSE(folder->remove_file("sub"));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"b", "sub", "fifo"}));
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
