#pragma once
// `quorvane render` run as a user runs it, on a small built project with the
// real ffmpeg 7 of the setup: five cuts of every material kind (a PNG, a
// JPEG, an H.264 clip that loops, one that holds its last frame, and a cut
// without material that shows the default image), a stage direction, a
// bubble placed by hand and one placed by the layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/built_project.hpp"
#include "../support/temp_dir.hpp"
#include "process.hpp"

namespace qrn::testing {

inline constexpr std::int64_t PROJECT_MS = 3000;
inline constexpr int PROJECT_FRAMES = 30; // 10 fps
inline constexpr int WIDTH = 160;
inline constexpr int HEIGHT = 90;

// The hand-placed bubble of S01-L001, in screen pixels.
inline constexpr int BUBBLE_X = 10;
inline constexpr int BUBBLE_Y = 8;
inline constexpr int BUBBLE_W = 40;
inline constexpr int BUBBLE_H = 72;

inline Timeline render_project_timeline()
{
    std::vector<SceneEntry> scenes{
        {"S01", "朝", 1, false, 0, 1500,
         {{"S01-C01", 0, 800, Visual{"赤い壁", VisualKind::image, false}}, {"S01-C02", 800, 1500, std::nullopt}},
         {{"S01-N01", "チャイム", 0, 300}},
         std::nullopt},
        {"S02", "昼", 2, false, 1500, 3000,
         {{"S02-C01", 1500, 2200, Visual{"波", VisualKind::video, true}},
          {"S02-C02", 2200, 2600, Visual{"雲", VisualKind::video, false}},
          {"S02-C03", 2600, 3000, std::nullopt}},
         {},
         std::nullopt},
    };
    return project_timeline(PROJECT_MS, std::move(scenes),
                            {project_line("S01-L001", "花子", "おはよう", 100, 1400),
                             project_line("S02-L001", "太郎", "こんにちは", 1600, 2900)});
}

// What a render of the project says on standard error: the warning of its
// cut that shows the default image, and the last line of a failed run.
inline const std::string DEFAULT_IMAGE_WARNING = "[WARN] S02-C03: 素材がありません。default_image を代わりに使います\n";
inline const std::string OUTPUT_KEPT = "[ERROR] output.mp4 は変更していません\n";

struct RgbFrame {
    std::vector<std::uint8_t> bytes;
    std::array<int, 3> at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)) * 3;
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
};

class RenderProject : public ::testing::Test {
protected:
    TempDir root;
    std::filesystem::path folder = root / "作品";
    std::filesystem::path tools = root / "tools";

    void SetUp() override
    {
        ASSERT_EQ(::access(REAL_FFMPEG, X_OK), 0) << "these tests need ffmpeg 7 at " << REAL_FFMPEG
                                                  << ": run scripts/setup.sh (or scripts/ffmpeg.sh) first";
        std::filesystem::create_directories(folder / "tracks");
        std::filesystem::create_directories(tools);
    }

    // Runs the real ffmpeg in the script folder; the output is the last argument.
    void make(std::vector<std::string> args)
    {
        args.insert(args.begin(), {REAL_FFMPEG, "-nostdin", "-hide_banner", "-v", "error", "-y"});
        const auto made = run_process(args, folder);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    void still(const std::string& name, const std::string& color, const std::string& size)
    {
        make({"-f", "lavfi", "-i", "color=c=" + color + ":s=" + size, "-frames:v", "1", name});
    }

    // Every frame of the clip a different colour, so that repeats show.
    void clip(const std::string& name, int frames)
    {
        make({"-f", "lavfi", "-i", "color=s=96x54:r=10,format=rgb24,geq=r='mod(N*85,256)':g='mod(N*170,256)':b=128",
              "-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
              name});
    }

    // The whole project: materials, default image, hand placement, configuration.
    void write_project(std::string_view extra_config = {})
    {
        write_built_project(folder, render_project_timeline(), speech_like_wav(PROJECT_MS));
        still("tracks/S01.png", "red", "64x36");
        still("tracks/S01_C02.jpg", "blue", "200x90");
        clip("tracks/S02.mp4", 3);
        clip("tracks/S02_C02.mp4", 2);
        still("default.png", "0x00ff00", "160x90");
        write_file(folder / "bubbles.json",
                   fmt::format("{{\"version\": 1, \"canvas\": {{\"w\": {}, \"h\": {}}}, \"items\": {{\"S01-L001\": "
                               "{{\"kind\": \"bubble\", \"x\": {}, \"y\": {}, \"w\": {}, \"h\": {}}}}}}}\n",
                               WIDTH, HEIGHT, BUBBLE_X, BUBBLE_Y, BUBBLE_W, BUBBLE_H));
        write_config(extra_config);
    }

    void write_config(std::string_view extra = {}, std::string_view ffmpeg = REAL_FFMPEG,
                      std::string_view ffprobe = REAL_FFPROBE)
    {
        write_file(folder / "config.toml",
                   small_render_config(fmt::format("default_image = \"default.png\"\n{}", extra), ffmpeg, ffprobe));
    }

    ProcessResult render() { return run_quorvane({"render", PROJECT_SCRIPT, "--config", "config.toml"}, folder); }

    // An executable script in the tools folder.
    std::string tool(const std::string& name, const std::string& body)
    {
        const std::filesystem::path path = tools / name;
        write_file(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    // ffmpeg that runs the real one unless `condition` (shell, over "$@")
    // holds, then runs `instead`.
    std::string ffmpeg_unless(const std::string& name, const std::string& condition, const std::string& instead)
    {
        return tool_unless(name, REAL_FFMPEG, condition, instead);
    }

    // The real tool, unless `condition` holds for the run ($last is its last
    // argument): then `instead`.
    std::string tool_unless(const std::string& name, std::string_view real, const std::string& condition,
                            const std::string& instead)
    {
        return tool(name, fmt::format("for a in \"$@\"; do last=\"$a\"; done\nif {}; then\n{}\nfi\nexec {} \"$@\"\n",
                                      condition, instead, real));
    }

    nlohmann::json probe(const std::filesystem::path& file)
    {
        const auto run = run_process({REAL_FFPROBE, "-v", "error", "-count_frames", "-show_streams", "-show_format",
                                      "-of", "json", file.string()},
                                     folder);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }

    std::vector<RgbFrame> frames(const std::filesystem::path& file)
    {
        const auto run = run_process(
            {REAL_FFMPEG, "-nostdin", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
            folder);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<RgbFrame> out;
        const std::size_t size = std::size_t{WIDTH} * HEIGHT * 3;
        for (std::size_t at = 0; at + size <= run.out.size(); at += size)
            out.push_back({std::vector<std::uint8_t>(run.out.begin() + static_cast<std::ptrdiff_t>(at),
                                                     run.out.begin() + static_cast<std::ptrdiff_t>(at + size))});
        return out;
    }
};

// Mean absolute difference of two frames, per byte.
inline double frame_difference(const RgbFrame& a, const RgbFrame& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) sum += std::abs(int{a.bytes[i]} - int{b.bytes[i]});
    return sum / static_cast<double>(a.bytes.size());
}

inline bool near_color(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance = 40)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > tolerance) return false;
    return true;
}

} // namespace qrn::testing
