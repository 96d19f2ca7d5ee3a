#pragma once
// What every rendered output.mp4 holds, as an ffprobe run of the test's own
// describes it (-count_frames -show_streams -show_format -of json): the
// checks of the whole-program render tests of both systems.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qrn::testing {

struct RenderedStreams {
    int width = 0;
    int height = 0;
    int frames = 0;
    double seconds = 0;
};

// H.264 High in yuv420p at 10 fps with AAC LC stereo at 48 kHz, of the size,
// frame count and duration (within 0.1 s) expected.
inline void expect_rendered_streams(const nlohmann::json& description, const RenderedStreams& expected)
{
    ASSERT_EQ(description["streams"].size(), 2u) << description.dump();
    const auto& video = description["streams"][0];
    const auto& audio = description["streams"][1];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], expected.width);
    EXPECT_EQ(video["height"], expected.height);
    EXPECT_EQ(video["r_frame_rate"], "10/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(expected.frames));
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_NEAR(std::stod(description["format"]["duration"].get<std::string>()), expected.seconds, 0.1 + 1e-9);
}

} // namespace qrn::testing
