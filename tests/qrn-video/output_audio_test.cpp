/*
 * Tests check_output_audio and the muxed output against a real ffmpeg. Setup encodes a 24-frame,
 * 64x36, 30 fps video from a gray still with an empty overlay. Each test then muxes a generated
 * float WAV mix into that video and compares the decoded sound with a reference WAV. The check
 * returns separate alignment and length findings and a flag for a silent reference. A failed
 * decode or an unreadable reference is an error, not a finding.
 */
#include "qrn-video/output_audio.hpp"

#include "qrn-video/command_lines.hpp"
#include "qrn-video/concat_lists.hpp"
#include "qrn-video/file_checks.hpp"
#include "real_ffmpeg.hpp"

#include "../support/wav_builder.hpp"

#include <random>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using Findings = std::vector<std::string>;

constexpr std::size_t FRAMES_48K = 38'400; // 24 video frames at 30 fps

// Stereo noise, both sides different, starting `skip` frames into a longer run.
std::vector<float> stereo_noise(std::size_t frames, std::size_t skip = 0, float level = 0.3f)
{
    // A fixed seed repeats the same sequence, so noise with skip 3 is the same run moved on by
    // three frames. The first 2×skip interleaved samples are dropped.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-level, level);
    std::vector<float> all(2 * (frames + skip));
    for (float& x : all) x = sample(random);
    return {all.begin() + static_cast<std::ptrdiff_t>(2 * skip), all.end()};
}

class OutputAudio : public qrn::testing::RealFfmpeg {
protected:
    void SetUp() override
    {
        RealFfmpeg::SetUp();
        // A fully transparent 64x36 image serves as the empty overlay.
        make({"-f", "lavfi", "-i", "color=c=black@0.0:s=64x36,format=rgba", "-frames:v", "1", "ov_empty.png"});
        const std::string background = still("bg.png", "gray");
        // One overlay entry from frame 0 covers all 24 frames at 30 fps.
        qrn::testing::write_file(dir / "ovl_0001.txt", overlay_concat_list(std::vector<OverlayListEntry>{{0, "ov_empty.png"}}, 24, 30).value());
        const EncodeSettings settings{"veryfast", 64, 36, 30, 20, 1, Fit::contain, 0, 0, 0};
        const CutMaterial png{"S01-C01", background, background, MaterialKind::png, false, std::nullopt, std::nullopt,
                              "png_pipe"};
        // video.mp4 is the video every mux() call adds its sound to.
        const auto cut = run_tool(ffmpeg, encode_cut_args(png, "ovl_0001.txt", 24, "video.mp4", settings), dir.path());
        ASSERT_TRUE(cut) << cut.error().to_string();
    }

    fs::path wav(const std::string& name, const std::vector<float>& interleaved)
    {
        // Tag 3 marks IEEE float samples: stereo, 48 kHz, 32-bit.
        qrn::test::write_bytes(dir / name, qrn::test::wav_bytes({.tag = 3, .channels = 2, .rate = 48000, .bits = 32,
                                                                .data = qrn::test::float_samples(interleaved)}));
        return dir / name;
    }

    void mux(const fs::path& mix)
    {
        const auto run = run_tool(ffmpeg, mux_args("video.mp4", mix.string(), "output.tmp.mp4", "192k"), dir.path());
        ASSERT_TRUE(run) << run.error().to_string();
    }
};

TEST_F(OutputAudio, MuxedMixPassesEveryCheck)
{
    const fs::path mix = wav("full_dialogue.wav", stereo_noise(FRAMES_48K));
    mux(mix);
    const auto probe = run_tool_json(ffprobe, ffprobe_args_with_hash("output.tmp.mp4"), dir.path());
    ASSERT_TRUE(probe) << probe.error().to_string();
    // The muxed file must pass the same output checks as a real run: 64x36, 30 fps, 24 frames.
    EXPECT_EQ(verify_output(*probe, 64, 36, 30, 24), Findings{});

    const auto check = check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", mix, 24, 30);
    ASSERT_TRUE(check) << check.error().to_string();
    EXPECT_FALSE(check->reference_silent);
    EXPECT_EQ(check->alignment, Findings{});
    EXPECT_EQ(check->length, Findings{});
    // The same video claims 40 frames: the sound is too short for it.
    EXPECT_EQ(check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", mix, 40, 30)->length.size(), 1u);
}

TEST_F(OutputAudio, AShiftedOrSilentMixIsFound)
{
    mux(wav("full_dialogue.wav", stereo_noise(FRAMES_48K)));
    // A reference three samples ahead of what was muxed: the sound is late.
    const fs::path ahead = wav("ahead.wav", stereo_noise(FRAMES_48K, 3));
    const auto late = check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", ahead, 24, 30);
    ASSERT_TRUE(late) << late.error().to_string();
    EXPECT_EQ(late->alignment, Findings{"音声が参照とずれています(3 サンプル、許容 ±2)"});

    // A silent mix has nothing to align; its length is still compared (the
    // encoder pads the sound to whole AAC frames, 512 samples here).
    const fs::path silent = wav("silent.wav", std::vector<float>(2 * FRAMES_48K, 0.0f));
    const auto quiet = check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", silent, 24, 30);
    ASSERT_TRUE(quiet) << quiet.error().to_string();
    EXPECT_TRUE(quiet->reference_silent);
    EXPECT_EQ(quiet->alignment, Findings{});
    // The reference is 1600 samples longer, but the encoder's 512 padding samples close part of
    // the gap, so 1088 are reported; that is over the 1024 allowed.
    const fs::path longer = wav("longer.wav", std::vector<float>(2 * (FRAMES_48K + 1600), 0.0f));
    EXPECT_EQ(check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", longer, 24, 30)->alignment,
              Findings{"音声の長さが参照と 1088 サンプル違います(許容 1024)"});
}

TEST_F(OutputAudio, AFailedDecodeComesBeforeAnUnreadableMix)
{
    // With both the video and the reference missing, the decode failure is reported, so the video
    // is decoded before the mix is read.
    const auto both = check_output_audio(ffmpeg, dir.path(), "missing.mp4", dir / "none.wav", 24, 30);
    ASSERT_FALSE(both);
    EXPECT_TRUE(both.error().to_string().starts_with(ffmpeg + " が異常終了しました(exit code: ")) << both.error().to_string();

    mux(wav("full_dialogue.wav", stereo_noise(FRAMES_48K)));
    const auto unreadable = check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", dir / "none.wav", 24, 30);
    ASSERT_FALSE(unreadable);
    // The message names full_dialogue.wav whatever reference path is passed.
    EXPECT_TRUE(unreadable.error().to_string().starts_with("full_dialogue.wav を読めません: ")) << unreadable.error().to_string();
    // A WAV header with no data is refused as an empty sound file.
    qrn::test::write_bytes(dir / "empty.wav", qrn::test::wav_bytes({.tag = 3, .channels = 2, .bits = 32}));
    EXPECT_EQ(check_output_audio(ffmpeg, dir.path(), "output.tmp.mp4", dir / "empty.wav", 24, 30).error().to_string(),
              "full_dialogue.wav を読めません: 空の音声ファイル");
}

} // namespace
} // namespace qrn
