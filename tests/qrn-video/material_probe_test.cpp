#include "qrn-video/material_probe.hpp"

#include "qrn-video/frames.hpp"
#include "real_ffmpeg.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

class MaterialProbe : public qrn::testing::RealFfmpeg {
protected:
    fs::path tracks() const { return dir / "tracks"; }

    void SetUp() override
    {
        RealFfmpeg::SetUp();
        fs::create_directory(tracks());
    }

    std::map<std::string, MaterialFile> matched(const std::vector<std::string>& cuts)
    {
        std::vector<MaterialCut> requests;
        for (const auto& c : cuts) requests.push_back({c, std::nullopt});
        auto resolution = resolve_materials(tracks(), requests);
        EXPECT_TRUE(resolution.problems.empty());
        return resolution.materials;
    }
};

TEST_F(MaterialProbe, EachKindAndTheDefaultImage)
{
    still("tracks/S01.png", "red");
    still("tracks/S01_C02.jpg", "blue");
    clip("tracks/S01_C03.mp4", 10);
    still("fallback.png", "green");
    const std::vector<PlannedCut> cuts{{"S01-C01", false}, {"S01-C02", true}, {"S01-C03", true}, {"S01-C04", false}};
    std::vector<std::string> warnings;
    const auto materials = probe_materials(ffprobe, dir.path(), cuts, matched({"S01-C01", "S01-C02", "S01-C03", "S01-C04"}),
                                           DefaultImage{"fallback.png", MaterialKind::png}, dir.path(), warnings);
    ASSERT_TRUE(materials) << materials.error().to_string();
    EXPECT_EQ(warnings, std::vector<std::string>{"S01-C04: 素材がありません。default_image を代わりに使います"});
    ASSERT_EQ(materials->size(), 4u);

    const CutMaterial& png = materials->at("S01-C01");
    EXPECT_EQ(png.kind, MaterialKind::png);
    EXPECT_EQ(png.path, (tracks() / "S01.png").string());
    EXPECT_FALSE(png.color || png.stream);
    const CutMaterial& jpeg = materials->at("S01-C02");
    EXPECT_EQ(jpeg.kind, MaterialKind::jpeg);
    EXPECT_TRUE(jpeg.looped);
    const CutMaterial& video = materials->at("S01-C03");
    EXPECT_EQ(video.kind, MaterialKind::video);
    EXPECT_EQ(video.color, (ColorParams{"bt709", "tv"}));
    ASSERT_TRUE(video.stream);
    EXPECT_EQ(video.stream->width, 64u);
    ASSERT_TRUE(video.stream->duration_ts && video.stream->time_base);
    EXPECT_EQ(duration_frames(*video.stream->duration_ts, *video.stream->time_base, 30), 10);
    const CutMaterial& fallback = materials->at("S01-C04");
    EXPECT_EQ(fallback.file, fs::path("fallback.png"));
    EXPECT_EQ(fallback.path, (dir / "fallback.png").string());
}

TEST_F(MaterialProbe, ProblemsAreCollectedInCutOrder)
{
    make({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.1", "tracks/S01.mov"});
    clip("tracks/S01_C02.mp4", 3, {"-x264-params", "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"});
    still("tracks/S01_C03.png", "red");
    std::vector<std::string> warnings;
    const std::vector<PlannedCut> cuts{{"S01-C01", false}, {"S01-C02", false}, {"S01-C03", false}, {"S01-C04", false}};
    const auto materials = probe_materials(ffprobe, dir.path(), cuts, matched({"S01-C01", "S01-C02", "S01-C03"}),
                                           std::nullopt, dir.path(), warnings);
    ASSERT_FALSE(materials);
    EXPECT_EQ(materials.error().to_string(),
              "S01-C01: 素材 " + (tracks() / "S01.mov").string() + " に映像のストリームがありません\n"
              "S01-C02: 素材の色の原色 bt2020 には対応していません(bt709 のみ)");
    // Without a default image a cut without material is only a warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"S01-C04: 素材なし"});
}

TEST_F(MaterialProbe, AFileFfprobeCannotReadEndsAtOnce)
{
    make({"-f", "lavfi", "-i", "sine=duration=0.1", "tracks/S01.mov"});
    qrn::testing::write_file(tracks() / "S01_C02.png", "");
    std::vector<std::string> warnings;
    const std::vector<PlannedCut> cuts{{"S01-C01", false}, {"S01-C02", false}};
    const auto materials =
        probe_materials(ffprobe, dir.path(), cuts, matched({"S01-C01", "S01-C02"}), std::nullopt, dir.path(), warnings);
    ASSERT_FALSE(materials);
    const std::string text = materials.error().to_string();
    EXPECT_TRUE(text.starts_with("S01-C02: 素材 " + (tracks() / "S01_C02.png").string() + " を読めません: " + ffprobe +
                                 " が異常終了しました(exit code: 1)\n"))
        << text;
    EXPECT_EQ(text.find("ストリームがありません"), std::string::npos);

    // A default image that is not there is found here, by its first cut.
    const auto missing = probe_materials(ffprobe, dir.path(), std::vector<PlannedCut>{{"S02-C01", false}}, {},
                                         DefaultImage{dir / "none.png", MaterialKind::png}, dir.path(), warnings);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().to_string().starts_with("S02-C01: 素材 " + (dir / "none.png").string() + " を読めません: "));
}

} // namespace
} // namespace qrn
