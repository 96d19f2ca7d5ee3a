#include "qrn-build/voice_scan.hpp"

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const std::vector<LineId> SCRIPT_IDS{{1, 1}, {1, 2}, {1, 1}, {2, 1}};

// Every naming rule, one file each; the expected outcome of each name.
TEST(VoiceScan, SortsEveryNameByTheRules)
{
    TempDir dir;
    const char* names[] = {
        "S01_L001.wav",      // a line ID
        "S1_L1.WAV",         // the same line, other widths, upper-case extension
        "S01_L002.flac",     // FLAC, not allowed
        "S02_L001.Flac",     // FLAC in another case, not allowed
        "S09_L001.wav",      // a line ID not in the script
        "S01_L001-L003.wav", // a range
        "S01_L001-L001.wav", // a range of one
        "S01_L003-L001.wav", // a range backwards
        "S01_L001-L.wav",    // a range without end
        "S01_L001-X.wav",    // a hyphen, no range
        "S01-L001.wav",      // the script form
        "s01_l001.wav",      // lower-case S and L
        "S99999999999_L001.wav", // scene number beyond 32 bits
        ".wav",              // a name that is all extension
        "notes.txt",         // another extension
        "README",            // no extension
        "S01_L002.",         // empty extension
        "S01_L002.wav.tmp",  // a temporary
    };
    // Where letter case makes no other name, the lower-case one would be the first.
    const bool case_sensitive = testing::names_differ_in_case(dir.path());
    for (const char* name : names)
        if (case_sensitive || std::string_view(name) != "s01_l001.wav") write_file(dir / name, "x");
    fs::create_directory(dir / "S01_L002.wav"); // a folder with a take's name

    const auto scan = scan_voice_folder(dir.path(), SCRIPT_IDS, false);
    ASSERT_TRUE(scan) << scan.error().to_string();
    ASSERT_EQ(scan->files.size(), 1u);
    EXPECT_EQ(scan->files.at({1, 1}), (std::vector<fs::path>{dir / "S01_L001.wav", dir / "S1_L1.WAV"}));
    std::vector<std::string> warnings{
        "台詞IDの形式でないファイル名です（無視します）: .wav",
        "台詞IDの形式でないファイル名です（無視します）: S01-L001.wav",
        "範囲を示すファイル名の書式が不正です（始点が終点より後ろ、または形式の誤り。無視します）: S01_L001-L.wav",
        "範囲を示すファイル名は、この版(①a)では未対応です（照合の対象から外します）: S01_L001-L001.wav",
        "範囲を示すファイル名は、この版(①a)では未対応です（照合の対象から外します）: S01_L001-L003.wav",
        "範囲を示すファイル名の書式が不正です（始点が終点より後ろ、または形式の誤り。無視します）: S01_L001-X.wav",
        "FLAC は設定で許可されていません（[voice] allow_flac = true で許可。無視します）: S01_L002.flac",
        "範囲を示すファイル名の書式が不正です（始点が終点より後ろ、または形式の誤り。無視します）: S01_L003-L001.wav",
        "FLAC は設定で許可されていません（[voice] allow_flac = true で許可。無視します）: S02_L001.Flac",
        "台本にない台詞IDのファイルです（無視します）: S09_L001.wav",
        "台詞IDの形式でないファイル名です（無視します）: S99999999999_L001.wav",
    };
    if (case_sensitive) warnings.push_back("台詞IDの形式でないファイル名です（無視します）: s01_l001.wav");
    EXPECT_EQ(scan->warnings, warnings);
}

TEST(VoiceScan, FlacCountsLikeWavWhenAllowed)
{
    TempDir dir;
    write_file(dir / "S01_L001.wav", "x");
    write_file(dir / "S01_L001.flac", "x");
    write_file(dir / "S02_L001.FLAC", "x");
    const auto scan = scan_voice_folder(dir.path(), SCRIPT_IDS, true);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->warnings.empty());
    EXPECT_EQ(scan->files.at({1, 1}), (std::vector<fs::path>{dir / "S01_L001.flac", dir / "S01_L001.wav"}));
    EXPECT_EQ(scan->files.at({2, 1}), std::vector<fs::path>{dir / "S02_L001.FLAC"});
}

TEST(VoiceScan, LinksAreFollowed)
{
    TempDir dir;
    fs::create_directory(dir / "voices");
    fs::create_directory(dir / "elsewhere");
    write_file(dir / "elsewhere" / "take.wav", "x");
    QRN_MAKE_LINK_OR_SKIP(dir / "elsewhere" / "take.wav", dir / "voices" / "S01_L001.wav", false);
    QRN_MAKE_LINK_OR_SKIP(dir / "elsewhere", dir / "voices" / "S01_L002.wav", true);
    const auto scan = scan_voice_folder(dir / "voices", SCRIPT_IDS, false);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->files.size(), 1u);
    EXPECT_EQ(scan->files.at({1, 1}), std::vector<fs::path>{dir / "voices" / "S01_L001.wav"});
    EXPECT_TRUE(scan->warnings.empty());
}

TEST(VoiceScan, EmptyFolderGivesNothing)
{
    TempDir dir;
    const auto scan = scan_voice_folder(dir.path(), SCRIPT_IDS, true);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->files.empty());
    EXPECT_TRUE(scan->warnings.empty());
}

TEST(VoiceScan, FailuresNameThePlace)
{
    TempDir dir;
    write_file(dir / "file", "x");
    const auto not_folder = scan_voice_folder(dir / "file", SCRIPT_IDS, false);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error().chain().front(), "収録フォルダを読めません: " + (dir / "file").string());

    const auto missing = scan_voice_folder(dir / "missing", SCRIPT_IDS, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

    fs::create_directory(dir / "voices");
    QRN_MAKE_LINK_OR_SKIP(dir / "nothing", dir / "voices" / "S01_L001.wav", false);
    const auto dangling = scan_voice_folder(dir / "voices", SCRIPT_IDS, false);
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().chain().front(),
              "収録フォルダの項目を調べられません: " + (dir / "voices" / "S01_L001.wav").string());
}

} // namespace
} // namespace qrn
