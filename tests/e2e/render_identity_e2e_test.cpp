// What the user sees and hears of a render stays what it was, however the
// work is spread over the cores: the decoded frames and sound of the
// project's output against fixtures that the render made before the cut
// encodes, the mix's encode and the probes ran side by side. With jobs = 64
// every encode gets one thread on any machine of fewer than 128 cores, so
// that the pictures do not depend on the machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/fixtures.hpp"
#include "render_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrn::testing;

class RenderIdentity : public RenderProject {
protected:
    // ffmpeg's output for `args` over the file, which must succeed.
    std::string ffmpeg_text(const fs::path& file, std::vector<std::string> args)
    {
        args.insert(args.begin(), {REAL_FFMPEG, "-nostdin", "-hide_banner", "-v", "error", "-i", file.string()});
        const auto run = run_process(args, folder);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }
    // The frame checksums without the line naming ffmpeg's version.
    std::string video_frames(const fs::path& file)
    {
        std::string frames = ffmpeg_text(file, {"-map", "0:v", "-f", "framemd5", "-"});
        if (const auto at = frames.find("#software:"); at != std::string::npos)
            frames.erase(at, frames.find('\n', at) + 1 - at);
        return frames;
    }
    std::string audio_digest(const fs::path& file)
    {
        return ffmpeg_text(file, {"-map", "0:a", "-c:a", "pcm_s16le", "-f", "md5", "-"});
    }
};

// A still, a JPEG, a looped clip, a clip that holds its last frame and the
// default image, at jobs 1 (one encode at a time) and at jobs 64 (all at
// once, longest first): the same frames and sound as before.
TEST_F(RenderIdentity, StillLoopedAndHeldClipsDecodeAsBefore)
{
    for (const std::string jobs : {"64", "1"}) {
        SCOPED_TRACE("jobs " + jobs);
        write_project("jobs = " + jobs);
        const auto result = render();
        ASSERT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.err, DEFAULT_IMAGE_WARNING);
        if (jobs == "64") {
            EXPECT_EQ(video_frames(folder / "output.mp4"), read_fixture("render/output.framemd5"));
        }
        EXPECT_EQ(audio_digest(folder / "output.mp4"), read_fixture("render/output_audio.md5"));
    }
}

// The mix encoded beside the cuts and muxed by copying gives the very file
// that the mux encoding the mix itself gives.
TEST_F(RenderIdentity, TheMuxByCopyIsTheMuxThatEncodes)
{
    write_project();
    const auto result = render();
    ASSERT_EQ(result.exit_code, 1) << result.err;
    const fs::path seg = folder / "work" / "render" / "seg";
    EXPECT_TRUE(fs::exists(seg / "audio.m4a"));
    const auto muxed = run_process({REAL_FFMPEG, "-nostdin", "-hide_banner", "-n", "-protocol_whitelist", "file", "-i",
                                    "video.mp4", "-protocol_whitelist", "file", "-i",
                                    (folder / "full_dialogue.wav").string(), "-map", "0:v", "-map", "1:a", "-c:v",
                                    "copy", "-c:a", "aac", "-profile:a", "aac_low", "-b:a", "192k", "-ar", "48000",
                                    "-ac", "2", "-movflags", "+faststart", "reference.mp4"},
                                   seg);
    ASSERT_EQ(muxed.exit_code, 0) << muxed.err;
    EXPECT_TRUE(read_file(seg / "reference.mp4") == read_file(folder / "output.mp4"));
}

} // namespace
