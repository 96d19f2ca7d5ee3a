#include "demo_render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../rendered_streams.hpp"
#include "demo_project.hpp"

namespace qrn::testing {

namespace fs = std::filesystem;

namespace {

const fs::path TOOLS = built_path(built::ffmpeg_bin);
// Windows' default font is not in Wine: the system's Noto Sans CJK through drive Z:.
constexpr const char* FONT = "Z:\\usr\\share\\fonts\\opentype\\noto\\NotoSansCJK-Regular.ttc";

std::string tool(const char* name) { return platform::path_utf8_bytes(TOOLS / name); }

// Empty when ffmpeg drew `name` in `folder` from the source, else why not.
std::string material(const fs::path& folder, const fs::path& working, const std::string& name,
                     const std::string& source, const std::vector<std::string>& encoding)
{
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.push_back(platform::path_utf8_bytes(folder / platform::utf8_to_path(name).make_preferred()));
    const ProgramRun made = run_program(TOOLS / "ffmpeg.exe", args, working);
    return made.exit_code == 0 ? "" : name + ": " + made.err;
}

} // namespace

std::string windows_render_tools_missing()
{
    if (!fs::is_regular_file(TOOLS / "ffmpeg.exe") || !fs::is_regular_file(TOOLS / "ffprobe.exe"))
        return "these tests need ffmpeg for Windows in " + tool("") + ": run scripts/windows-ffmpeg.sh first";
    if (!fs::is_regular_file(FONT)) return std::string("no font at ") + FONT;
    return {};
}

std::string prepare_demo_render(const fs::path& folder, const fs::path& working)
{
    fs::create_directories(folder / "tracks");
    const std::vector<std::string> still{"-frames:v", "1"};
    const std::vector<std::string> clip{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    auto looped = clip;
    looped.insert(looped.begin(), {"-t", "2"});
    auto held = clip;
    held.insert(held.begin(), {"-t", "1"});
    const struct {
        const char* name;
        const char* source;
        const std::vector<std::string>& encoding;
    } materials[] = {
        {"tracks/S01.png", "gradients=s=640x360:c0=0x06122e:c1=0x1d4e89:x0=0:y0=0:x1=0:y1=360", still},
        {"tracks/S01_C02.mp4", "testsrc2=s=320x180:r=10", looped},
        {"tracks/S02.mp4", "testsrc=s=320x180:r=10", held},
        {"tracks/S02_C02.jpg", "gradients=s=480x360:c0=0x2b1d0e:c1=0xe0a040", still},
        {"tracks/S03.png", "gradients=s=640x360:c0=0xf7a35c:c1=0x5c8df7:x0=0:y0=0:x1=0:y1=360", still},
        {"default.png", "color=c=0x303040:s=640x360", still},
    };
    for (const auto& m : materials)
        if (std::string failed = material(folder, working, m.name, m.source, m.encoding); !failed.empty()) return failed;
    write_file(folder / "quorvane.toml",
               read_file(folder / "quorvane.toml") +
                   fmt::format("\n[render]\nwidth = 640\nheight = 360\nfps = 10\npreset = \"veryfast\"\njobs = 2\n"
                               "default_image = \"default.png\"\nffmpeg = '{}'\nffprobe = '{}'\nfont_path = '{}'\n",
                               tool("ffmpeg.exe"), tool("ffprobe.exe"), FONT));
    return {};
}

void check_demo_render(const ProgramRun& rendered, const fs::path& folder)
{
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
                                           "json", platform::path_utf8_bytes(folder / "output.mp4")},
                                          TOOLS);
    ASSERT_EQ(probed.exit_code, 0u) << probed.err;
    ASSERT_NO_FATAL_FAILURE(expect_rendered_streams(nlohmann::json::parse(probed.out),
                                                    {.width = 640, .height = 360, .frames = frames, .seconds = seconds}));
    EXPECT_FALSE(fs::exists(folder / "work" / "render" / "seg" / "output.tmp.mp4"));
    EXPECT_FALSE(fs::exists(folder / "output.tmp.mp4"));
}

} // namespace qrn::testing
