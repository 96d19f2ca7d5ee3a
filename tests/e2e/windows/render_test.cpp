// `quorvane.exe render` of the example, as scripts/demo.sh makes it ready
// (materials drawn by ffmpeg, a cut left without one), with ffmpeg and
// ffprobe for Windows: the video checked by an ffprobe run of the test's own.
// The script is named relative to the working folder, or as a share path
// (\\server\share\...), where the tools run with paths from that share.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "../rendered_streams.hpp"
#include "demo_project.hpp"
#include "share_folder.hpp"
#include "../../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

const fs::path TOOLS = built_path(built::ffmpeg_bin);
// Windows' default font is not in Wine: the system's Noto Sans CJK through drive Z:.
constexpr const char* FONT = "Z:\\usr\\share\\fonts\\opentype\\noto\\NotoSansCJK-Regular.ttc";

class WindowsRender : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::is_regular_file(TOOLS / "ffmpeg.exe") && fs::is_regular_file(TOOLS / "ffprobe.exe"))
            << "these tests need ffmpeg for Windows in " << platform::path_utf8_bytes(TOOLS)
            << ": run scripts/windows-ffmpeg.sh first";
        ASSERT_TRUE(fs::is_regular_file(FONT)) << FONT;
        ASSERT_EQ(prepare_demo(folder), "");
        const ProgramRun built = quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder);
        ASSERT_EQ(built.exit_code, 0u) << built.err;
    }

    void material(const std::string& name, const std::string& source, std::vector<std::string> encoding)
    {
        std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", source};
        args.insert(args.end(), encoding.begin(), encoding.end());
        args.push_back(name);
        const ProgramRun made = run_program(TOOLS / "ffmpeg.exe", args, folder);
        ASSERT_EQ(made.exit_code, 0u) << name << ": " << made.err;
    }

    // The script as the run names it.
    std::string script() const
    {
        return GetParam() ? platform::path_utf8_bytes(share.unc() + L"\\") + "デモ 台本\\台本.txt" : "台本.txt";
    }

    ShareFolder share;
    fs::path folder = share.local() / platform::utf8_to_path("デモ 台本");
};

TEST_P(WindowsRender, TheExampleRendersAVideoThatAnIndependentProbeVerifies)
{
    // The stand-ins of scripts/demo.sh at half the size: stills, a clip that
    // loops, one that holds its last frame, a JPEG; the last cut has none.
    fs::create_directories(folder / "tracks");
    const std::vector<std::string> still{"-frames:v", "1"};
    const std::vector<std::string> clip{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    material("tracks/S01.png", "gradients=s=640x360:c0=0x06122e:c1=0x1d4e89:x0=0:y0=0:x1=0:y1=360", still);
    auto looped = clip;
    looped.insert(looped.begin(), {"-t", "2"});
    material("tracks/S01_C02.mp4", "testsrc2=s=320x180:r=10", looped);
    auto held = clip;
    held.insert(held.begin(), {"-t", "1"});
    material("tracks/S02.mp4", "testsrc=s=320x180:r=10", held);
    material("tracks/S02_C02.jpg", "gradients=s=480x360:c0=0x2b1d0e:c1=0xe0a040", still);
    material("tracks/S03.png", "gradients=s=640x360:c0=0xf7a35c:c1=0x5c8df7:x0=0:y0=0:x1=0:y1=360", still);
    material("default.png", "color=c=0x303040:s=640x360", still);
    const auto tool = [](const char* name) { return platform::path_utf8_bytes(TOOLS / name); };
    write_file(folder / "quorvane.toml",
               read_file(folder / "quorvane.toml") +
                   fmt::format("\n[render]\nwidth = 640\nheight = 360\nfps = 10\npreset = \"veryfast\"\njobs = 2\n"
                               "default_image = \"default.png\"\nffmpeg = '{}'\nffprobe = '{}'\nfont_path = '{}'\n",
                               tool("ffmpeg.exe"), tool("ffprobe.exe"), FONT));

    const ProgramRun rendered = quorvane({"render", script(), "--config", "quorvane.toml"}, folder);
    ASSERT_EQ(rendered.exit_code, 1u) << rendered.err;
    // Three bubbles find no free place on this small screen; the last cut shows the default image.
    EXPECT_EQ(rendered.err, "[WARN] S01-L002 を重ならずに置けませんでした\n"
                            "[WARN] S02-L003 を重ならずに置けませんでした\n"
                            "[WARN] S03-L004 を重ならずに置けませんでした\n"
                            "[WARN] S03-C02: 素材がありません。default_image を代わりに使います\n");
    EXPECT_TRUE(rendered.out.starts_with(fmt::format("フォント: {}(縦書きの機能: vrt2)\n", FONT))) << rendered.out;
    for (int cut = 1; cut <= 6; ++cut)
        EXPECT_THAT(rendered.out, ::testing::HasSubstr(fmt::format("cut_{:04}.mp4 を作りました(", cut)));
    std::smatch said;
    const std::regex written("output\\.mp4 を書き出しました\\((\\d+) コマ、(\\d+\\.\\d\\d) 秒\\)\n$");
    ASSERT_TRUE(std::regex_search(rendered.out, said, written)) << rendered.out;
    const int frames = std::stoi(said[1]);
    const double seconds = std::stod(said[2]);
    EXPECT_EQ(frames, 437); // the example's 43.63 s at 10 frames a second

    const ProgramRun probed = run_program(TOOLS / "ffprobe.exe",
                                          {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                                           "json", "output.mp4"},
                                          folder);
    ASSERT_EQ(probed.exit_code, 0u) << probed.err;
    ASSERT_NO_FATAL_FAILURE(expect_rendered_streams(nlohmann::json::parse(probed.out),
                                                    {.width = 640, .height = 360, .frames = frames, .seconds = seconds}));
    EXPECT_FALSE(fs::exists(folder / "work" / "render" / "seg" / "output.tmp.mp4"));
    EXPECT_FALSE(fs::exists(folder / "output.tmp.mp4"));
}

INSTANTIATE_TEST_SUITE_P(ScriptPaths, WindowsRender, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Share" : "Relative"; });

} // namespace
} // namespace qrn::testing
