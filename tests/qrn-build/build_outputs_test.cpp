#include "qrn-build/build_outputs.hpp"

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::entry_names;
using testing::read_file;
using testing::write_file;

void write_all_outputs(const TempDir& dir)
{
    fs::create_directories(dir / "tracks");
    fs::create_directories(dir / "timeline");
    for (const std::string_view name : BUILD_OUTPUT_FILES) write_file(dir / name, "old");
}

TEST(BuildOutputs, RemovesTheFilesAndTheFoldersLeftEmpty)
{
    TempDir dir;
    write_all_outputs(dir);
    write_file(dir / "台本.txt", "script");
    fs::create_directories(dir / "work" / "lines");
    ASSERT_TRUE(remove_build_outputs(dir.path()));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"台本.txt", "work"}));
    // Nothing there is no failure either.
    EXPECT_TRUE(remove_build_outputs(dir.path()));
}

TEST(BuildOutputs, FoldersWithOtherFilesStayAndAreNoError)
{
    TempDir dir;
    write_all_outputs(dir);
    write_file(dir / "tracks" / "S01_C01.png", "material");
    QRN_MAKE_LINK_OR_SKIP("elsewhere", dir / "timeline" / "link", false);
    ASSERT_TRUE(remove_build_outputs(dir.path()));
    EXPECT_EQ(entry_names(dir / "tracks"), (std::set<std::string>{"S01_C01.png"}));
    EXPECT_EQ(entry_names(dir / "timeline"), (std::set<std::string>{"link"}));
}

// A build killed while writing its outputs leaves the writer's temporaries;
// they go with the outputs, so that tracks/ and timeline/ can go too. Only
// regular files named exactly so are ours: names alike, folders and links of
// such names, and what a link leads to, stay.
TEST(BuildOutputs, TheWritersLeftoverTemporariesGoAndNothingElse)
{
    TempDir dir;
    write_all_outputs(dir);
    const std::string hex = "0123456789abcdef";
    for (const char* name : {".full_dialogue.wav.", "tracks/.dialogue.wav.", "tracks/.se.wav.", "timeline/.timeline.fcpxml.",
                             "timeline/.subtitles.srt.", "timeline/.timeline.json."})
        write_file(dir / (name + hex + ".tmp"), std::string(1000, 'x'));
    // Where letter case makes no other name, an upper-case leftover cannot stand beside ours.
    const bool case_sensitive = testing::names_differ_in_case(dir.path());
    if (case_sensitive) write_file(dir / "tracks" / ".bgm.wav.0123456789ABCDEF.tmp", "not ours: upper case");
    write_file(dir / ".台本.txt.0123456789abcdef.tmp", "not an output's");
    fs::create_directory(dir / "tracks" / (".bgm.wav." + hex + ".tmp"));
    write_file(dir / "outside.wav", "keep");
    QRN_MAKE_LINK_OR_SKIP(dir / "outside.wav", dir / "timeline" / (".timeline.json.fedcba9876543210.tmp"), false);

    ASSERT_TRUE(remove_build_outputs(dir.path()));
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{".台本.txt.0123456789abcdef.tmp", "outside.wav", "timeline",
                                                              "tracks"}));
    std::set<std::string> tracks_left{".bgm.wav." + hex + ".tmp"};
    if (case_sensitive) tracks_left.insert(".bgm.wav.0123456789ABCDEF.tmp");
    EXPECT_EQ(entry_names(dir / "tracks"), tracks_left);
    EXPECT_EQ(entry_names(dir / "timeline"), (std::set<std::string>{".timeline.json.fedcba9876543210.tmp"}));
    EXPECT_EQ(read_file(dir / "outside.wav"), "keep");

    // With only its temporaries in it, a folder goes as a whole.
    fs::remove_all(dir / "tracks");
    fs::remove(dir / "timeline" / ".timeline.json.fedcba9876543210.tmp");
    fs::create_directory(dir / "tracks");
    write_file(dir / "tracks" / (".dialogue.wav." + hex + ".tmp"), "half");
    ASSERT_TRUE(remove_build_outputs(dir.path()));
    EXPECT_FALSE(fs::exists(dir / "tracks"));
    EXPECT_FALSE(fs::exists(dir / "timeline"));
}

TEST(BuildOutputs, AFileThatCannotGoIsReportedAndTheRestStillGo)
{
    TempDir dir;
    write_all_outputs(dir);
    fs::remove(dir / "tracks" / "bgm.wav");
    fs::create_directory(dir / "tracks" / "bgm.wav"); // a folder: not removed as a file
    const auto removed = remove_build_outputs(dir.path());
    ASSERT_FALSE(removed);
    const std::string path = (dir / "tracks" / "bgm.wav").string();
    EXPECT_EQ(removed.error().to_string(), path + ": " + testing::folder_as_file_text());
    EXPECT_EQ(entry_names(dir / "tracks"), (std::set<std::string>{"bgm.wav"}));
    EXPECT_FALSE(fs::exists(dir / "timeline"));
    EXPECT_FALSE(fs::exists(dir / "full_dialogue.wav"));
}

TEST(BuildOutputs, TheOldVideoIsRetired)
{
    TempDir dir;
    EXPECT_EQ(retire_old_output(dir.path()), false);

    write_file(dir / "output.mp4", "video");
    write_file(dir / "output.stale.mp4", "older");
    EXPECT_EQ(retire_old_output(dir.path()), true);
    EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"output.stale.mp4"}));
    EXPECT_EQ(read_file(dir / "output.stale.mp4"), "video");

    for (const bool link : {false, true}) {
        TempDir other;
        if (link) {
            write_file(other / "real.mp4", "video");
            QRN_MAKE_LINK_OR_SKIP("real.mp4", other / "output.mp4", false);
        } else {
            fs::create_directory(other / "output.mp4");
        }
        const auto refused = retire_old_output(other.path());
        ASSERT_FALSE(refused) << link;
        EXPECT_EQ(refused.error().to_string(), "output.mp4 がファイルではありません");
        EXPECT_TRUE(fs::exists(fs::symlink_status(other / "output.mp4"))) << link;
        EXPECT_FALSE(fs::exists(other / "output.stale.mp4")) << link;
    }
}

} // namespace
} // namespace qrn
