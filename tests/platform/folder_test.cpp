#include "platform/folder.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/read_file.hpp"
#include "platform/user_file.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::entry_names;
using qrn::testing::make_link;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(Folder, OpeningRefusesAnythingButAFolder)
{
    TempDir dir;
    write_file(dir / "ファイル", "x");
    EXPECT_EQ(os_error_text(Folder::open(dir / "ファイル", false).error()), qrn::testing::file_as_folder_text());
    EXPECT_EQ(Folder::open(dir / "missing").error(), std::errc::no_such_file_or_directory);
    const auto parent = Folder::open_parent_of("bare-name.txt");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->path(), ".");
}

TEST(Folder, OpeningRefusesALinkWhenAsked)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    if (const auto why = make_link(dir / "real", dir / "link", true); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(Folder::open(dir / "link"));
    EXPECT_EQ(Folder::open(dir / "link", false).error(), PlatformErrc::is_link);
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

TEST(Folder, KindsListingRenameAndRemoval)
{
    TempDir dir;
    write_file(dir / "あ", "a");
    fs::create_directory(dir / "サブ");
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);

    EXPECT_EQ(folder->entry_kind(utf8_to_path("あ")), EntryKind::file);
    EXPECT_EQ(folder->entry_kind(utf8_to_path("サブ")), EntryKind::folder);
    EXPECT_EQ(folder->file_permission_bits("missing").value(), std::nullopt);
    EXPECT_EQ(folder->file_permission_bits(utf8_to_path("サブ")).value(), std::nullopt);
    EXPECT_TRUE(folder->file_permission_bits(utf8_to_path("あ")).value());

    const auto listed = folder->list();
    ASSERT_TRUE(listed);
    std::set<std::string> names;
    for (const auto& name : listed->names) names.insert(path_utf8_bytes(name));
    EXPECT_EQ(names, (std::set<std::string>{"あ", "サブ"}));

    ASSERT_TRUE(folder->rename_replacing(utf8_to_path("あ"), utf8_to_path("い")));
    EXPECT_FALSE(folder->remove_file(utf8_to_path("サブ")));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"い", "サブ"}));
    ASSERT_TRUE(folder->remove_file(utf8_to_path("い")));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"サブ"}));
}

TEST(Folder, ALinkEntryIsALinkAndIsRemovedItself)
{
    TempDir dir;
    write_file(dir / "a", "a");
    if (const auto why = make_link(dir / "a", dir / "link"); !why.empty()) GTEST_SKIP() << why;
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->entry_kind("link"), EntryKind::link);
    EXPECT_EQ(folder->file_permission_bits("link").error(), PlatformErrc::is_link);
    ASSERT_TRUE(folder->remove_file("link"));
    EXPECT_EQ(read_file(dir / "a"), "a");
}

} // namespace
} // namespace qrn::platform
