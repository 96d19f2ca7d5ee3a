// Materials through the binary: only the containers a material may come in
// are read, a still is the one file named whatever its folder is called, a
// picture too large is refused by its size, and the editor hands ffmpeg the
// material's absolute path and its reader.

#include "editor_session.hpp"
#include "render_support.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

class RenderMaterials : public RenderProject {
protected:

    std::string material_path(const std::string& name) const
    {
        return (fs::canonical(folder) / "tracks" / name).string();
    }
};

// A file under a video's name that is a list naming a clip outside the
// project, reached through a linked folder.
TEST_F(RenderMaterials, AListThatNamesAnotherFileIsRefused)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    fs::create_directories(root / "private");
    clip((root / "private" / "private.mp4").string(), 10);
    fs::create_directory_symlink(root / "private", folder / "tracks" / "sub");
    fs::remove(folder / "tracks" / "S01_C02.jpg");
    write_file(folder / "tracks" / "S01_C02.mp4", "ffconcat version 1.0\nfile 'sub/private.mp4'\n");
    const std::string refused = "[ERROR] S01-C02: 素材 " + material_path("S01_C02.mp4") + " を読めません: ";

    const auto result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with(refused)) << result.err;
    EXPECT_TRUE(result.err.ends_with(OUTPUT_KEPT)) << result.err;
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
    EXPECT_FALSE(fs::exists(folder / "work" / "render"));

    // The editor refuses it too, before it serves anything.
    const auto editor = run_quorvane({"bubbles", PROJECT_SCRIPT, "--config", "config.toml", "--no-open"}, folder);
    EXPECT_EQ(editor.exit_code, 2);
    EXPECT_TRUE(editor.err.starts_with(refused)) << editor.err;
    EXPECT_EQ(editor.out.find("http://"), std::string::npos) << editor.out;
}

// A script folder whose name holds "%d", beside a folder that the name
// would match as a pattern, with stills of other colours there.
TEST_F(RenderMaterials, AStillIsReadAsTheOneFileNamedWhateverItsFolderIsCalled)
{
    folder = root / "作品%d";
    fs::create_directories(folder / "tracks");
    write_project();
    fs::create_directories(root / "作品1" / "tracks");
    still("../作品1/tracks/S01.png", "blue", "64x36");
    still("../作品1/tracks/S01_C02.jpg", "red", "200x90");
    still("../作品1/default.png", "blue", "160x90");

    const auto result = render();
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, DEFAULT_IMAGE_WARNING);
    const auto shown = frames(folder / "output.mp4");
    ASSERT_EQ(shown.size(), std::size_t{PROJECT_FRAMES});
    EXPECT_TRUE(near_color(shown[4].at(120, 80), {255, 0, 0}));
    EXPECT_TRUE(near_color(shown[10].at(150, 45), {0, 0, 255}));
    EXPECT_TRUE(near_color(shown[28].at(2, 85), {0, 255, 0}));
}

TEST_F(RenderMaterials, APictureTooLargeIsRefusedWithItsSize)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    still("tracks/S01.png", "red", "16385x16");
    const auto result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, DEFAULT_IMAGE_WARNING + "[ERROR] S01-C01: 素材 " + material_path("S01.png") +
                              " が大きすぎます(16385×16 画素。一辺 16384 画素、全体で 6400 万画素まで)\n" + OUTPUT_KEPT);
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
}

// The editor runs from the script folder on a relative script path; the
// frame it cuts out still reads the material by its absolute path.
TEST_F(RenderMaterials, TheEditorHandsFfmpegTheAbsolutePathAndTheReader)
{
    write_project();
    const fs::path noted = root / "frame_arguments";
    const std::string noting =
        ffmpeg_unless("ffmpeg-noting", "[ \"$last\" = - ]", fmt::format("printf '%s\\n' \"$@\" > '{}'", noted.string()));
    write_config({}, noting);
    EditorSession editor(folder);
    ASSERT_TRUE(editor.ready()) << editor.errors();
    // S02-C01, the looped clip, holds frames 15 to 21.
    const auto frame = editor.get("/media/frame/S02-C01?n=16");
    ASSERT_EQ(frame.status, 200u) << frame.body;
    EXPECT_TRUE(frame.body.starts_with("\x89PNG"));
    const std::string arguments = read_file(noted);
    EXPECT_NE(arguments.find("\n-f\nmov\n-i\n" + material_path("S02.mp4") + "\n"), std::string::npos) << arguments;
    EXPECT_EQ(editor.quit().exit_code, 1) << editor.errors();
}

} // namespace
} // namespace qrn::testing
