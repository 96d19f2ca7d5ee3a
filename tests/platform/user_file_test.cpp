#include "platform/user_file.hpp"

#include "platform/folder.hpp"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/read_file.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::entry_names;
using qrn::testing::make_link;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

TEST(UserTempName, ShortWhateverTheTargetsName)
{
    const std::string hex = "0123456789abcdef";
    EXPECT_EQ(user_temp_name("台本.txt", hex), ".台本.txt.0123456789abcdef.tmp");
    // 82 kanji and ".txt" make 250 bytes: the name part is cut, never a character.
    std::string long_name;
    for (int i = 0; i < 82; ++i) long_name += "漢";
    long_name += ".txt";
    const std::string temp = user_temp_name(long_name, hex);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(temp.substr(temp.size() - 21), "." + hex + ".tmp");
    // 233 bytes of room hold 77 whole kanji (231 bytes).
    EXPECT_EQ(temp.substr(1, temp.size() - 22), long_name.substr(0, 231));
}

// Only the writer's own temporaries of that one target are recognised.
TEST(UserTempName, RecognisesExactlyTheWritersTemporaries)
{
    std::string long_name;
    for (int i = 0; i < 82; ++i) long_name += "漢";
    long_name += ".txt";
    const struct {
        std::string name;
        std::string target;
        bool ours;
    } cases[] = {
        {".dialogue.wav.0123456789abcdef.tmp", "dialogue.wav", true},
        {user_temp_name(long_name, "fedcba9876543210"), long_name, true},
        {".dialogue.wav.0123456789ABCDEF.tmp", "dialogue.wav", false}, // upper case
        {".dialogue.wav.0123456789abcde.tmp", "dialogue.wav", false},  // 15 digits
        {".dialogue.wav.0123456789abcdefa.tmp", "dialogue.wav", false},
        {".dialogue.wav.0123456789abcdeg.tmp", "dialogue.wav", false},
        {".dialogue.wav.0123456789abcdef.tmp", "bgm.wav", false},
        {".full_dialogue.wav.0123456789abcdef.tmp", "dialogue.wav", false},
        {"dialogue.wav.0123456789abcdef.tmp", "dialogue.wav", false},
        {".dialogue.wav.0123456789abcdef.tmp.x", "dialogue.wav", false},
        {".dialogue.wav.0123456789abcdef.txt", "dialogue.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_user_temp_name(c.name, c.target), c.ours) << c.name;
}

TEST(WriteAtomic, CreatesReplacesAndEmptiesLeavingNoTemporary)
{
    TempDir dir;
    ASSERT_TRUE(write_atomic(dir / "new.txt", "created"));
    EXPECT_EQ(read_file(dir / "new.txt"), "created");
    ASSERT_TRUE(write_atomic(dir / "new.txt", "replaced whole"));
    EXPECT_EQ(read_file(dir / "new.txt"), "replaced whole");
    ASSERT_TRUE(write_atomic(dir / "new.txt", ""));
    EXPECT_EQ(fs::file_size(dir / "new.txt"), 0u);
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"new.txt"});
}

TEST(WriteAtomic, RefusesALinkAndLeavesItsTarget)
{
    TempDir dir;
    write_file(dir / "victim", "keep");
    if (const auto why = make_link(dir / "victim", dir / "link.txt"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(write_atomic(dir / "link.txt", "x").error(), PlatformErrc::is_link);
    EXPECT_EQ(write_atomic(dir / "link.txt", "x", 0600).error(), PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"link.txt", "victim"}));
}

// For the tool's own records a link gives way to the new file, as a rename
// over it would; what it pointed to is untouched, also when it led nowhere.
TEST(WriteAtomic, OverALinkReplacesTheLinkItself)
{
    TempDir dir;
    write_file(dir / "victim", "keep");
    if (const auto why = make_link(dir / "victim", dir / "record.json"); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(make_link(dir / "nowhere", dir / "dangling.json"), "");
    for (const char* name : {"record.json", "dangling.json"}) {
        ASSERT_TRUE(write_atomic_over_link(dir / name, "new")) << name;
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(read_file(dir / name), "new") << name;
    }
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"dangling.json", "record.json", "victim"}));
    // A regular file is replaced as write_atomic replaces it.
    ASSERT_TRUE(write_atomic_over_link(dir / "record.json", "again"));
    EXPECT_EQ(read_file(dir / "record.json"), "again");
}

TEST(WriteAtomic, FailuresLeaveTheTargetAndNoTemporary)
{
    TempDir dir;
    fs::create_directory(dir / "target");
    write_file(dir / "target" / "inside", "keep");
    const auto result = write_atomic(dir / "target", "bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(os_error_text(result.error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(read_file(dir / "target" / "inside"), "keep");
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"target"});

    const auto missing = write_atomic(dir / "missing" / "a.txt", "bytes");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(InstallFile, PutsAFinishedFileInPlaceOfTheTarget)
{
    TempDir dir;
    write_file(dir / "output.mp4", "old video");
    write_file(dir / "output.tmp.mp4", "new video");
    ASSERT_TRUE(install_file(dir / "output.tmp.mp4", dir / "output.mp4"));
    EXPECT_EQ(read_file(dir / "output.mp4"), "new video");
    write_file(dir / "次.tmp", "first");
    ASSERT_TRUE(install_file(dir / "次.tmp", dir / "新しい.mp4"));
    EXPECT_EQ(read_file(dir / "新しい.mp4"), "first");
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"output.mp4", "新しい.mp4"}));
    // A file that is gone is the open's error, and nothing is put in place.
    EXPECT_EQ(install_file(dir / "gone.tmp", dir / "output.mp4").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file(dir / "output.mp4"), "new video");
}

TEST(UserFileWriter, WithoutCommitTheTargetStaysAndTheTemporaryGoes)
{
    TempDir dir;
    write_file(dir / "stem.wav", "old");
    {
        auto writer = UserFileWriter::create(dir / "stem.wav");
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("half"));
        EXPECT_TRUE(fs::exists(writer->temp_path()));
    }
    EXPECT_EQ(read_file(dir / "stem.wav"), "old");
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"stem.wav"});
}

// A temporary already given read-only bits goes all the same.
TEST(UserFileWriter, AReadOnlyTemporaryGoesWithoutCommit)
{
    TempDir dir;
    {
        auto writer = UserFileWriter::create(dir / "読み取り専用.json", 0444);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("half"));
    }
    EXPECT_TRUE(entry_names(dir.path()).empty());
}

// What a killed writer leaves goes; anything else under a like name stays,
// and a link is never followed.
TEST(StaleTemporaries, OnlyTheWritersOwnRegularFilesGo)
{
    TempDir dir;
    TempDir outside;
    write_file(outside / "kept.txt", "kept");
    const std::vector<std::string> gone = {".bubbles.json.0123456789abcdef.tmp", ".bubbles.json.ffffffffffffffff.tmp"};
    const std::vector<std::string> stay = {
        "bubbles.json",
        ".bubbles.json.ABCDEFABCDEFABCD.tmp", // not the writer's digits
        ".bubbles.json.0123456789abcde.tmp",  // fifteen
        ".bubbles.json.0123456789abcdef0.tmp",
        ".bubbles.json.0123456789abcdef.tmp.x",
        ".bubbles.json.bak.0123456789abcdef.tmp", // another target's
        ".other.json.0123456789abcdef.tmp",
    };
    for (const auto& name : gone) write_file(dir / name, "left");
    for (const auto& name : stay) write_file(dir / name, "mine");
    const bool linked = make_link(outside / "kept.txt", dir / ".bubbles.json.1111111111111111.tmp").empty();
    fs::create_directory(dir / ".bubbles.json.2222222222222222.tmp");

    const std::array<std::string_view, 1> target{"bubbles.json"};
    const auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(remove_stale_temporaries(*folder, target));
    std::set<std::string> want(stay.begin(), stay.end());
    if (linked) want.insert(".bubbles.json.1111111111111111.tmp");
    want.insert(".bubbles.json.2222222222222222.tmp");
    EXPECT_EQ(entry_names(dir.path()), want);
    EXPECT_EQ(read_file(outside / "kept.txt"), "kept");

    // The names the writer itself makes are recognised, a long target's too.
    std::string long_name;
    for (int i = 0; i < 82; ++i) long_name += "漢";
    for (const std::string& target : {std::string("bubbles.json"), long_name}) {
        auto writer = UserFileWriter::create(dir / target);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(is_user_temp_name(path_utf8_bytes(writer->temp_path().filename()), target)) << target;
    }
}

TEST(WritePlain, TruncatesAndRefusesLinks)
{
    TempDir dir;
    write_file(dir / "page.html", "a much longer old page");
    ASSERT_TRUE(write_file_plain(dir / "page.html", "new"));
    EXPECT_EQ(read_file(dir / "page.html"), "new");

    write_file(dir / "victim", "keep");
    if (const auto why = make_link(dir / "victim", dir / "link.html"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(write_file_plain(dir / "link.html", "x").error(), PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
}

// A new file only: whatever already has the name is refused and left as it
// is.
TEST(WriteNewFile, CreatesAndRefusesEveryExistingEntry)
{
    TempDir dir;
    ASSERT_TRUE(write_new_file(dir / "返答.wav", "RIFF"));
    EXPECT_EQ(read_file(dir / "返答.wav"), "RIFF");

    write_file(dir / "outside", "keep");
    fs::create_hard_link(dir / "outside", dir / "hard.wav");
    fs::create_directory(dir / "folder.wav");
    for (const char* name : {"返答.wav", "hard.wav", "folder.wav"})
        EXPECT_EQ(write_new_file(dir / name, "x").error(), std::errc::file_exists) << name;
    EXPECT_EQ(read_file(dir / "返答.wav"), "RIFF");
    EXPECT_EQ(read_file(dir / "outside"), "keep");

    if (const auto why = make_link(dir / "outside", dir / "link.wav"); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(make_link(dir / "nowhere", dir / "dangling.wav"), "");
    for (const char* name : {"link.wav", "dangling.wav"})
        EXPECT_EQ(write_new_file(dir / name, "x").error(), std::errc::file_exists) << name;
    EXPECT_EQ(read_file(dir / "outside"), "keep");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

} // namespace
} // namespace qrn::platform
