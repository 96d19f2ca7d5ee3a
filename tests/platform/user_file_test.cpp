#include "platform/user_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/temp_dir.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::entry_names;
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

TEST(WriteAtomic, RefusesALinkAndLeavesItsTarget)
{
    TempDir dir;
    write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "link.txt");
    EXPECT_EQ(write_atomic(dir / "link.txt", "x").error(), PlatformErrc::is_link);
    EXPECT_EQ(write_atomic(dir / "link.txt", "x", 0600).error(), PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"link.txt", "victim"}));
}

TEST(WriteAtomic, FailuresLeaveTheTargetAndNoTemporary)
{
    TempDir dir;
    fs::create_directory(dir / "target");
    write_file(dir / "target" / "inside", "keep");
    const auto result = write_atomic(dir / "target", "bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::is_a_directory);
    EXPECT_EQ(read_file(dir / "target" / "inside"), "keep");
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"target"});

    const auto missing = write_atomic(dir / "missing" / "a.txt", "bytes");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "missing"));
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
        ".bubbles.json.0123456789ABCDEF.tmp", // not the writer's digits
        ".bubbles.json.0123456789abcde.tmp",  // fifteen
        ".bubbles.json.0123456789abcdef0.tmp",
        ".bubbles.json.0123456789abcdef.tmp.x",
        ".bubbles.json.bak.0123456789abcdef.tmp", // another target's
        ".other.json.0123456789abcdef.tmp",
    };
    for (const auto& name : gone) write_file(dir / name, "left");
    for (const auto& name : stay) write_file(dir / name, "mine");
    fs::create_symlink(outside / "kept.txt", dir / ".bubbles.json.1111111111111111.tmp");
    fs::create_directory(dir / ".bubbles.json.2222222222222222.tmp");

    ASSERT_TRUE(remove_stale_temporaries(dir.path(), "bubbles.json"));
    std::set<std::string> want(stay.begin(), stay.end());
    want.insert(".bubbles.json.1111111111111111.tmp");
    want.insert(".bubbles.json.2222222222222222.tmp");
    EXPECT_EQ(entry_names(dir.path()), want);
    EXPECT_EQ(read_file(outside / "kept.txt"), "kept");

    // The names the writer itself makes are recognised, a long target's too.
    std::string long_name;
    for (int i = 0; i < 82; ++i) long_name += "漢";
    for (const std::string& target : {std::string("bubbles.json"), long_name}) {
        auto writer = UserFileWriter::create(dir / target);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(is_user_temp_name(writer->temp_path().filename().native(), target)) << target;
    }
    EXPECT_FALSE(remove_stale_temporaries(dir / "missing", "bubbles.json"));
}

TEST(WritePlain, TruncatesAndRefusesLinks)
{
    TempDir dir;
    write_file(dir / "page.html", "a much longer old page");
    ASSERT_TRUE(write_file_plain(dir / "page.html", "new"));
    EXPECT_EQ(read_file(dir / "page.html"), "new");

    write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "link.html");
    EXPECT_EQ(write_file_plain(dir / "link.html", "x").error(), PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
}

} // namespace
} // namespace qrn::platform
