#pragma once
// Tests against the real ffmpeg 7 that scripts/setup.sh installs behind its
// wrappers. A machine without it fails these tests with a message that says
// how to get it; they are never skipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/built_project.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-video/tool_runner.hpp"

namespace qrn::testing {

class RealFfmpeg : public ::testing::Test {
protected:
    std::string ffmpeg = REAL_FFMPEG;
    std::string ffprobe = REAL_FFPROBE;
    TempDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_regular_file(ffmpeg) && std::filesystem::is_regular_file(ffprobe))
            << "these tests need ffmpeg and ffprobe 6 or later at " << ffmpeg << " and " << ffprobe
            << ": run scripts/setup.sh (or scripts/ffmpeg.sh; for Windows scripts/windows-ffmpeg.sh) first";
    }

    // Runs ffmpeg in the test's folder to make a fixture; the output is the
    // last argument.
    void make(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-nostdin", "-hide_banner", "-v", "error", "-y"});
        const auto run = run_tool(ffmpeg, args, dir.path());
        ASSERT_TRUE(run) << run.error().to_string();
    }

    // A still of `size` ("WxH") in one colour; names and the paths returned
    // are UTF-8.
    std::string still(const std::string& name, const std::string& color, const std::string& size = "64x36")
    {
        make({"-f", "lavfi", "-i", "color=c=" + color + ":s=" + size, "-frames:v", "1", name});
        return platform::path_utf8_bytes(dir / name);
    }

    // An H.264 clip of a moving test pattern.
    std::string clip(const std::string& name, int frames, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30", "-frames:v", std::to_string(frames),
                                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(name);
        make(args);
        return platform::path_utf8_bytes(dir / name);
    }

    // Every frame of a video as 8-bit RGB, `width` pixels to a row.
    std::vector<std::vector<std::uint8_t>> frames_rgb(const std::string& file, std::size_t width = 64,
                                                      std::size_t height = 36)
    {
        const auto out = run_tool(ffmpeg, {"-nostdin", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                  dir.path());
        EXPECT_TRUE(out) << out.error().to_string();
        std::vector<std::vector<std::uint8_t>> frames;
        const std::size_t size = width * height * 3;
        for (std::size_t at = 0; out && at + size <= out->size(); at += size)
            frames.emplace_back(out->begin() + static_cast<std::ptrdiff_t>(at),
                                out->begin() + static_cast<std::ptrdiff_t>(at + size));
        return frames;
    }
};

} // namespace qrn::testing
