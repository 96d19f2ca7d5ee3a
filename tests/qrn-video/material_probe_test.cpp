/*
 * Runs resolve_materials and probe_materials on files made by the real ffmpeg in a per-test
 * folder. The tests check the reader each material is read with, its kind, its path, its color and
 * its stream data, and how a cut without material falls back to the default image. Problems are
 * gathered per cut and joined by newlines in cut order. A file ffprobe cannot read instead makes
 * the error hold only that failure. Paths with Japanese text, spaces or a % pattern must name
 * exactly one file.
 */
#include "qrn-video/material_probe.hpp"

#include "qrn-video/frames.hpp"

#include <functional>

#include "qrn-base/paths.hpp"
#include "real_ffmpeg.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

// dir, still, clip, make, ffprobe and the test's ffmpeg come from RealFfmpeg; this fixture adds
// the tracks folder under dir.
class MaterialProbe : public qrn::testing::RealFfmpeg {
protected:
    fs::path tracks() const { return dir / "tracks"; }

    // The base setup runs first, because tracks() sits under the dir it provides.
    void SetUp() override
    {
        RealFfmpeg::SetUp();
        fs::create_directory(tracks());
    }

    // Requests each named cut with no explicit file and expects resolution to find no problems, so
    // each test starts from a clean match.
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
#ifdef _WIN32
    // The Windows ffmpeg of the tests has no VP9 encoder: H.264 in Matroska
    // under a WebM name is read by the same reader.
    clip("tracks/S01_C05.webm", 2, {"-f", "matroska"});
#else
    // WebM holding VP9 is expected to be read by the matroska reader.
    clip("tracks/S01_C05.webm", 2, {"-c:v", "libvpx-vp9"});
#endif
    const std::vector<PlannedCut> cuts{
        {"S01-C01", false}, {"S01-C02", true}, {"S01-C03", true}, {"S01-C04", false}, {"S01-C05", false}};
    std::vector<std::string> warnings;
    const auto materials =
        probe_materials(ffprobe, dir.path(), cuts, matched({"S01-C01", "S01-C02", "S01-C03", "S01-C04", "S01-C05"}),
                        DefaultImage{"fallback.png", MaterialKind::png}, dir.path(), warnings);
    ASSERT_TRUE(materials) << materials.error().to_string();
    // S01-C04 has no file in tracks, so it takes the default image and gives one warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"S01-C04: 素材がありません。default_image を代わりに使います"});
    ASSERT_EQ(materials->size(), 5u);
    // Each is read later by the reader that read it here.
    const std::vector<std::pair<const char*, const char*>> readers{
        {"S01-C01", "png_pipe"}, {"S01-C02", "jpeg_pipe"}, {"S01-C03", "mov"}, {"S01-C04", "png_pipe"}, {"S01-C05", "matroska"}};
    for (const auto& [cut, demuxer] : readers) EXPECT_EQ(materials->at(cut).demuxer, demuxer) << cut;

    const CutMaterial& png = materials->at("S01-C01");
    EXPECT_EQ(png.kind, MaterialKind::png);
    EXPECT_EQ(png.path, (tracks() / "S01.png").string());
    // A still gets neither color parameters nor stream data.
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
    // A 10-frame clip reports a duration that converts back to exactly 10 frames at 30 fps.
    EXPECT_EQ(duration_frames(*video.stream->duration_ts, *video.stream->time_base, 30), 10);
    const CutMaterial& fallback = materials->at("S01-C04");
    // The default image keeps the relative file name it was given, while its path is resolved
    // against the folder.
    EXPECT_EQ(fallback.file, fs::path("fallback.png"));
    EXPECT_EQ(fallback.path, (dir / "fallback.png").string());
}

TEST_F(MaterialProbe, ProblemsAreCollectedInCutOrder)
{
    // An audio-only file is refused for having no video stream.
    make({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.1", "tracks/S01.mov"});
    // The encoder tags the clip with bt2020 primaries, which material_color_params refuses; the
    // error gives only the first refused tag.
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
    // An empty file makes ffprobe exit with code 1, and the message names the ffprobe command.
    qrn::testing::write_file(tracks() / "S01_C02.mp4", "");
    std::vector<std::string> warnings;
    const std::vector<PlannedCut> cuts{{"S01-C01", false}, {"S01-C02", false}};
    const auto materials =
        probe_materials(ffprobe, dir.path(), cuts, matched({"S01-C01", "S01-C02"}), std::nullopt, dir.path(), warnings);
    ASSERT_FALSE(materials);
    const std::string text = materials.error().to_string();
    EXPECT_TRUE(text.starts_with("S01-C02: 素材 " + (tracks() / "S01_C02.mp4").string() + " を読めません: " + ffprobe +
                                 " が異常終了しました(exit code: 1)\n"))
        << text;
    // The first cut's missing-video problem is not kept once a file cannot be read.
    EXPECT_EQ(text.find("ストリームがありません"), std::string::npos);

    // A default image that is not there is found here, by its first cut.
    const auto missing = probe_materials(ffprobe, dir.path(), std::vector<PlannedCut>{{"S02-C01", false}}, {},
                                         DefaultImage{dir / "none.png", MaterialKind::png}, dir.path(), warnings);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().to_string().starts_with("S02-C01: 素材 " + (dir / "none.png").string() + " を読めません: "));
}

// A file that is a list naming another file, a raw stream, or no picture at
// all under an image's name is refused as unreadable before anything it
// names is opened.
TEST_F(MaterialProbe, OnlyTheAllowedContainersAreRead)
{
    fs::create_directory(dir / "sub");
    clip("sub/private.mp4", 3);
    const std::string list = "ffconcat version 1.0\nfile 'sub/private.mp4'\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make_file;
        std::string reason; // what follows "を読めません: " after ffprobe's own failure, or in place of it
    };
    const auto text = [](std::string body) { return [body](const fs::path& p) { qrn::testing::write_file(p, body); }; };
    // A concat list under a video name fails the reader whitelist. Under an image name the forced
    // reader finds no picture size. An empty PNG fails the same way. Raw H.264 under an mp4 name
    // is not a whitelisted container.
    const Case cases[] = {
        {"S01.mp4", text(list), "Format not on whitelist"},
        {"S01.png", text(list), "映像の大きさを読み取れません"},
        {"S01.jpg", text(list), "映像の大きさを読み取れません"},
        {"S01.png", text(""), "映像の大きさを読み取れません"},
        {"S01.mp4", [&](const fs::path& p) { clip(fs::relative(p, dir.path()).string(), 2, {"-f", "h264"}); },
         "Format not on whitelist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying tracks leaves only this case's file for S01-C01 to match.
        for (const auto& entry : fs::directory_iterator(tracks())) fs::remove(entry.path());
        c.make_file(tracks() / c.name);
        std::vector<std::string> warnings;
        const auto materials = probe_materials(ffprobe, dir.path(), std::vector<PlannedCut>{{"S01-C01", false}},
                                               matched({"S01-C01"}), std::nullopt, dir.path(), warnings);
        ASSERT_FALSE(materials);
        const std::string message = materials.error().to_string();
        EXPECT_TRUE(message.starts_with("S01-C01: 素材 " + (tracks() / c.name).string() + " を読めません: ")) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// A name holding "%d" is no pattern: the one file named is read, not the
// file of a sibling folder that the pattern would match.
TEST_F(MaterialProbe, AStillIsTheOneFileNamed)
{
    // Made elsewhere: ffmpeg would take the name as a pattern when writing, too.
    const auto place = [&](const std::string& made, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(made, to, fs::copy_options::overwrite_existing);
    };
    // a1 sits beside a%d, where a %d pattern would find it, and each holds a file with the same
    // name but a different size.
    place(still("red.png", "red", "64x36"), dir / "a%d" / "tracks" / "S01.png");
    place(still("blue.png", "blue", "32x18"), dir / "a1" / "tracks" / "S01.png");
    // 16385 exceeds the per-side limit, while the sibling's 32×18 would pass, so a refusal shows
    // the a%d file was read.
    place(still("large.jpg", "red", "16385x2"), dir / "a%d" / "tracks" / "S01_C02.jpg");
    place(still("blue.jpg", "blue", "32x18"), dir / "a1" / "tracks" / "S01_C02.jpg");
    std::vector<MaterialCut> requests{{"S01-C01", std::nullopt}, {"S01-C02", std::nullopt}};
    const auto resolution = resolve_materials(dir / "a%d" / "tracks", requests);
    ASSERT_TRUE(resolution.problems.empty());
    // Only the sizes tell which file was read: the sibling's would pass.
    std::vector<std::string> warnings;
    const auto large =
        probe_materials(ffprobe, dir / "a%d", std::vector<PlannedCut>{{"S01-C01", false}, {"S01-C02", false}},
                        resolution.materials, std::nullopt, dir.path(), warnings);
    ASSERT_FALSE(large);
    // Only S01-C02 fails; the message gives the size and both limits.
    EXPECT_EQ(large.error().to_string(), "S01-C02: 素材 " + (dir / "a%d" / "tracks" / "S01_C02.jpg").string() +
                                             " が大きすぎます(16385×2 画素。一辺 16384 画素、全体で 6400 万画素まで)");
}

// Japanese names and spaces in the script folder reach ffprobe and ffmpeg
// whole, and the material's path comes back as the same text.
TEST_F(MaterialProbe, JapaneseNamesAndSpacesInTheFolder)
{
    const fs::path folder = dir / "作品 フォルダ";
    fs::create_directories(folder / "tracks");
    still("作品 フォルダ/tracks/S01.png", "red");
    clip("作品 フォルダ/tracks/S01_C02.mp4", 4);
    const std::vector<MaterialCut> requests{{"S01-C01", std::nullopt}, {"S01-C02", std::nullopt}};
    const auto resolution = resolve_materials(folder / "tracks", requests);
    ASSERT_TRUE(resolution.problems.empty());
    std::vector<std::string> warnings;
    const auto materials =
        probe_materials(ffprobe, folder, std::vector<PlannedCut>{{"S01-C01", false}, {"S01-C02", false}},
                        resolution.materials, std::nullopt, dir.path(), warnings);
    ASSERT_TRUE(materials) << materials.error().to_string();
    const CutMaterial& png = materials->at("S01-C01");
    // The returned path equals the UTF-8 form of the folder path, so the Japanese text and spaces
    // survive unchanged.
    EXPECT_EQ(png.path, path_to_utf8(folder / "tracks" / "S01.png"));
    EXPECT_EQ(png.demuxer, "png_pipe");
    const CutMaterial& video = materials->at("S01-C02");
    EXPECT_EQ(video.path, path_to_utf8(folder / "tracks" / "S01_C02.mp4"));
    ASSERT_TRUE(video.stream && video.stream->duration_ts && video.stream->time_base);
    EXPECT_EQ(duration_frames(*video.stream->duration_ts, *video.stream->time_base, 30), 4);
    // Decoding the clip from the returned path gives all 4 frames, so ffmpeg can open that path
    // too.
    EXPECT_EQ(frames_rgb(video.path).size(), 4u);
}

} // namespace
} // namespace qrn
