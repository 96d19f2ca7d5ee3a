/*
 * Checks how cut ids map to material file stems, and how resolve_materials scans a tracks folder
 * for them. Each fixture test gets a fresh temporary root with a tracks folder, writes files into
 * it, and reads back a MaterialResolution. It holds materials keyed by cut id, cuts with no
 * candidate in missing, and messages in problems for duplicates, kind mismatches, links and an
 * unreadable folder. Expected messages are compared as exact strings.
 */
#include "qrn-render/materials.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"


namespace qrn {
namespace {

namespace fs = std::filesystem;

TEST(MaterialStem, FromCutIds)
{
    struct Case { const char* id; const char* stem; };
    // A trailing -C whose digits have the value 1 collapses to the part before it, so "S01-C001"
    // gives "S01". Any other suffix keeps its text with the last hyphen turned into an underscore,
    // as "A-B-C3" gives "A-B_C3", and an id without a hyphen is unchanged.
    const Case cases[] = {
        {"S01-C01", "S01"},      {"S01-C1", "S01"},       {"S01-C001", "S01"},     {"S01-C02", "S01_C02"},
        {"S01-C002", "S01_C002"}, {"S01-C00", "S01_C00"}, {"S01-C", "S01_C"},      {"S01-Cx", "S01_Cx"},
        {"S01", "S01"},          {"S01-N01", "S01_N01"}, {"S02-C10", "S02_C10"}, {"A-B-C3", "A-B_C3"},
        {"S01-C0x1", "S01_C0x1"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(material_stem_for_cut(c.id), c.stem);
    }
}

// A tracks folder of its own for each test.
class MaterialFolder : public ::testing::Test {
protected:
    qrn::testing::TempDir root;
    // Declared after root, so root is already built when this initialiser reads it.
    fs::path tracks = root / "tracks";

    void SetUp() override { fs::create_directory(tracks); }

    void file(const std::string& name) { qrn::testing::write_file(tracks / name, "x"); }

    MaterialResolution resolve(std::vector<MaterialCut> cuts) { return resolve_materials(tracks, cuts); }
};

TEST_F(MaterialFolder, OneFilePerCutInAnyCase)
{
    file("s01.PNG");
    file("S01_C02.MOV");
    file("S01_c03.JpEg");
    file("notes.txt");
    // s01.PNG matches S01-C01 despite its letter case, notes.txt matches no cut, and S01-C04 has
    // no file, so it lands in missing.
    const auto r = resolve({{"S01-C01", std::nullopt}, {"S01-C02", std::nullopt}, {"S01-C03", VisualKind::image},
                            {"S01-C04", std::nullopt}});
    EXPECT_EQ(r.problems, std::vector<std::string>{});
    EXPECT_EQ(r.missing, std::vector<std::string>{"S01-C04"});
    ASSERT_EQ(r.materials.size(), 3u);
    EXPECT_EQ(r.materials.at("S01-C01").path, tracks / "s01.PNG");
    EXPECT_EQ(r.materials.at("S01-C01").kind, MaterialKind::png);
    EXPECT_EQ(r.materials.at("S01-C02").kind, MaterialKind::video);
    EXPECT_EQ(r.materials.at("S01-C03").kind, MaterialKind::jpeg);
    EXPECT_EQ(r.materials.at("S01-C03").cut, "S01-C03");
}

TEST_F(MaterialFolder, ProblemsOfOneCutEach)
{
    file("S01.png");
#ifdef _WIN32
    // Names that differ in letter case alone name one file here.
    const std::string both = "S01.png、s01.JPG";
    file("s01.JPG");
#else
    // Here names differing only in case are two files, so the duplicate message names both, joined
    // by 、.
    const std::string both = "S01.png、s01.PNG";
    file("s01.PNG");
#endif
    file("S01_C02.MOV");
    file("S02.jpg");
    // S03_C02.png.txt ends in .txt and .png matches no cut, so S03-C02 ends up missing.
    file("S03_C02.png.txt");
    file(".png");
    fs::create_directory(tracks / "S04.png");
    file("real.png");
    // make_link returns an empty string on success and a reason otherwise, and the expected
    // results branch on it.
    const bool linked = qrn::testing::make_link(tracks / "real.png", tracks / "S05.png").empty();
    const auto r = resolve({{"S01-C01", std::nullopt},
                            {"S01-C02", VisualKind::image},
                            {"S02-C01", VisualKind::video},
                            {"S03-C02", std::nullopt},
                            {"S04-C01", std::nullopt},
                            {"S05-C01", std::nullopt}});
    std::vector<std::string> problems{
        "S01-C01: 素材が複数あります(" + both + ")",
        "S01-C02: #visual は image ですが、素材 S01_C02.MOV は動画です",
        "S02-C01: #visual は video ですが、素材 S02.jpg は画像です",
    };
    std::vector<std::string> missing{"S03-C02", "S04-C01"};
    // Where no link can be made, S05 has no material at all.
    if (linked)
        problems.push_back("S05-C01: 素材 S05.png はリンクです(受け付けません)");
    else
        missing.push_back("S05-C01");
    EXPECT_EQ(r.problems, problems);
    // The folder S04.png is no material: the cut has none.
    EXPECT_EQ(r.missing, missing);
    // Every cut here has either a problem or no file, so none resolves.
    EXPECT_TRUE(r.materials.empty());
}

// Folders and other entries that are neither files nor links are passed over
// as if absent, so a real file beside them is the one material.
TEST_F(MaterialFolder, OnlyFilesAndLinksAreCandidates)
{
    fs::create_directory(tracks / "S01.png");
    file("S01.jpg");
    fs::create_directory(tracks / "S02_C02.mp4");
    // Without FIFOs (Windows) S03 is simply missing.
    (void)qrn::testing::make_fifo(tracks / "S03.mov");
    const auto r = resolve({{"S01-C01", std::nullopt}, {"S02-C02", std::nullopt}, {"S03-C01", std::nullopt}});
    // front() is printed only when the expectation fails, that is when problems is non-empty.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(r.missing, (std::vector<std::string>{"S02-C02", "S03-C01"}));
    ASSERT_EQ(r.materials.size(), 1u);
    EXPECT_EQ(r.materials.at("S01-C01").path, tracks / "S01.jpg");
    EXPECT_EQ(r.materials.at("S01-C01").kind, MaterialKind::jpeg);
}

TEST_F(MaterialFolder, LinksAreRefusedAndFilesMustLieInside)
{
    fs::create_directory(root / "outside");
    qrn::testing::write_file(root / "outside" / "S02.png", "x");
    // A non-empty reason means the link could not be made, and the test is skipped.
    if (const auto why = qrn::testing::make_link(root / "outside", tracks / "S01.png", true); !why.empty())
        GTEST_SKIP() << why;
    const auto r = resolve({{"S01-C01", std::nullopt}});
    EXPECT_EQ(r.problems, std::vector<std::string>{"S01-C01: 素材 S01.png はリンクです(受け付けません)"});

    // A tracks folder reached through a link is resolved first: its files lie inside.
    ASSERT_EQ(qrn::testing::make_link(tracks, root / "via", true), "");
    file("S03.png");
    const auto through = resolve_materials(root / "via", std::vector<MaterialCut>{{"S03-C01", std::nullopt}});
    EXPECT_TRUE(through.problems.empty());
    // The path keeps the via prefix as it was passed in.
    EXPECT_EQ(through.materials.at("S03-C01").path, root / "via" / "S03.png");
}

TEST_F(MaterialFolder, CutsSharingAStemShareTheFile)
{
    file("S01.webm");
    file("S02_C10.mp4");
    // S01-C1 and S01-C01 both reduce to stem S01, so S01.webm serves both; its video kind agrees
    // with the declared video.
    const auto r = resolve({{"S01-C1", VisualKind::video}, {"S01-C01", std::nullopt}, {"S02-C10", std::nullopt}});
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.materials.size(), 3u);
    EXPECT_EQ(r.materials.at("S02-C10").path, tracks / "S02_C10.mp4");
}

TEST_F(MaterialFolder, MissingFolderIsNoProblemButAFileIs)
{
    fs::remove_all(tracks);
    auto r = resolve({{"S01-C01", std::nullopt}});
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.missing, std::vector<std::string>{"S01-C01"});

    qrn::testing::write_file(tracks, "not a folder");
    r = resolve({{"S01-C01", std::nullopt}});
    ASSERT_EQ(r.problems.size(), 1u);
    // Only the message prefix with the folder path is checked, through rfind at position 0.
    EXPECT_EQ(r.problems[0].rfind("tracks/ を読めません: " + path_to_utf8(tracks) + ": ", 0), 0u) << r.problems[0];
    // An unreadable folder gives one problem and lists no cut as missing.
    EXPECT_TRUE(r.missing.empty());
    EXPECT_TRUE(r.materials.empty());
}

TEST(MaterialsForCut, KeepsCandidateOrder)
{
    const std::vector<MaterialCandidate> candidates{
        {"S01.png", "s01", MaterialKind::png, "S01.png"},
        {"S01_C02.png", "s01_c02", MaterialKind::png, "S01_C02.png"},
        {"s01.mp4", "s01", MaterialKind::video, "s01.mp4"},
    };
    // Both S01.png and s01.mp4 carry s01 in their second field and come back as pointers in input
    // order, while S01_C02.png does not match.
    const auto found = materials_for_cut(candidates, "s01");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->file_name, "S01.png");
    EXPECT_EQ(found[1]->file_name, "s01.mp4");
}

} // namespace
} // namespace qrn
