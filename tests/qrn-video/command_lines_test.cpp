/*
 * Compares the ffmpeg argument lists for the render with fixed golden lists. encode_cut_args and
 * build_filter_graph turn one cut's material and an overlay concat list into a single-cut encode,
 * concat_copy_args joins the cut files, mux_args adds the dialogue audio, and make_encode_settings
 * derives the shared settings from the render config. hd_settings, material and encode_tail hold
 * what the golden lists share, so each test spells out only what its case changes.
 */
#include "qrn-video/command_lines.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using Args = std::vector<std::string>;

EncodeSettings hd_settings(Fit fit)
{
    // Fields in order: preset, width, height, fps, crf, threads, fit, then background red, green
    // and blue.
    return {"medium", 1920, 1080, 30, 20, 4, fit, 0, 0, 0};
}

CutMaterial material(MaterialKind kind, bool looped = false)
{
    CutMaterial m;
    m.cut = "S01-C01";
    m.path = "/p/tracks/S01.x";
    m.kind = kind;
    m.looped = looped;
    // Each kind names its own demuxer; only video carries color parameters, which the graph reads
    // as its input matrix and range.
    m.demuxer = kind == MaterialKind::video ? "mov" : kind == MaterialKind::png ? "png_pipe" : "jpeg_pipe";
    if (kind == MaterialKind::video) m.color = ColorParams{"bt709", "tv"};
    return m;
}

// Everything after the inputs, shared by every encode at these settings.
Args encode_tail(const std::string& graph, const char* frames)
{
    // The output name is fixed, so every test using this tail must write cut_0001.mp4; the
    // timescales are the frame rate times 1000.
    return {"-filter_complex", graph, "-map", "[v]", "-an", "-frames:v", frames, "-fps_mode", "cfr", "-r", "30",
            "-threads", "4",
            "-c:v", "libx264", "-preset", "medium", "-crf", "20", "-profile:v", "high", "-pix_fmt", "yuv420p",
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
            "-x264-params", "colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=0", "-video_track_timescale", "30000", "-movie_timescale",
            "30000", "cut_0001.mp4"};
}

Args joined(Args head, const Args& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The overlay list, input 1, is converted to tv-range bt709 with alpha and laid over the
// background; eof_action=repeat keeps its last image on screen if it ends before the frames do.
constexpr const char* overlay_branch =
    "[1:v]setpts=PTS-STARTPTS,format=rgba,scale=out_color_matrix=bt709:out_range=tv,format=yuva420p[o];"
    "[bg][o]overlay=x=0:y=0:format=yuv420:alpha=straight:eof_action=repeat:repeatlast=1:shortest=0,format=yuv420p[v]";

TEST(EncodeCutArgs, PngStillCover)
{
    const CutMaterial png = material(MaterialKind::png);
    // Cover scales up to fill the frame and crops the excess; the still is looped, given one frame
    // per 1/30 s tick and trimmed to the 90 frames asked for.
    const std::string graph =
        std::string("[0:v]scale=1920:1080:force_original_aspect_ratio=increase:"
                    "out_color_matrix=bt709:out_range=tv,crop=1920:1080,setsar=1,format=yuv420p,"
                    "loop=loop=-1:size=1,settb=1/30,setpts=N,trim=end_frame=90,"
                    "setpts=PTS-STARTPTS[bg];") + overlay_branch;
    EXPECT_EQ(build_filter_graph(png, 90, hd_settings(Fit::cover)), graph);
    EXPECT_EQ(encode_cut_args(png, "ovl_0001.txt", 90, "cut_0001.mp4", hd_settings(Fit::cover)),
              joined({"-nostdin", "-hide_banner", "-n", "-progress", "pipe:1", "-f", "png_pipe",
                      "-protocol_whitelist", "file", "-i", "/p/tracks/S01.x", "-f", "concat", "-safe", "0",
                      "-protocol_whitelist", "file", "-i", "ovl_0001.txt"},
                     encode_tail(graph, "90")));
}

TEST(EncodeCutArgs, VideoThatHoldsItsLastFrame)
{
    // Contain scales down and pads the rest, centered, in the background color; tpad clones the
    // last frame so trim can always reach 90 frames.
    const std::string graph =
        std::string("[0:v]setpts=PTS-STARTPTS,fps=30,scale=1920:1080:force_original_aspect_ratio=decrease:"
                    "in_color_matrix=bt709:in_range=tv:out_color_matrix=bt709:out_range=tv,"
                    "pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x000000,setsar=1,format=yuv420p,"
                    "tpad=stop_mode=clone:stop=-1,trim=end_frame=90,setpts=PTS-STARTPTS[bg];") + overlay_branch;
    const CutMaterial video = material(MaterialKind::video);
    EXPECT_EQ(build_filter_graph(video, 90, hd_settings(Fit::contain)), graph);
    EXPECT_EQ(encode_cut_args(video, "ovl_0001.txt", 90, "cut_0001.mp4", hd_settings(Fit::contain)),
              joined({"-nostdin", "-hide_banner", "-n", "-progress", "pipe:1", "-f", "mov", "-protocol_whitelist",
                      "file", "-i", "/p/tracks/S01.x", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file",
                      "-i", "ovl_0001.txt"},
                     encode_tail(graph, "90")));
}

TEST(EncodeCutArgs, LoopedVideo)
{
    CutMaterial video = material(MaterialKind::video, true);
    video.color = ColorParams{"bt601", "pc"};
    // A looped video repeats through -stream_loop -1 on the input instead of tpad, and its bt601
    // full range is converted to bt709 tv range.
    const std::string graph =
        std::string("[0:v]setpts=PTS-STARTPTS,fps=30,scale=1920:1080:force_original_aspect_ratio=decrease:"
                    "in_color_matrix=bt601:in_range=pc:out_color_matrix=bt709:out_range=tv,"
                    "pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x000000,setsar=1,format=yuv420p,trim=end_frame=7,"
                    "setpts=PTS-STARTPTS[bg];") + overlay_branch;
    EXPECT_EQ(encode_cut_args(video, "ovl_0001.txt", 7, "cut_0001.mp4", hd_settings(Fit::contain)),
              joined({"-nostdin", "-hide_banner", "-n", "-progress", "pipe:1", "-stream_loop", "-1", "-f", "mov",
                      "-protocol_whitelist", "file", "-i", "/p/tracks/S01.x", "-f", "concat", "-safe", "0",
                      "-protocol_whitelist", "file", "-i", "ovl_0001.txt"},
                     encode_tail(graph, "7")));
}

TEST(EncodeCutArgs, JpegIsReadAsFullRangeBt601)
{
    EncodeSettings s = hd_settings(Fit::contain);
    s.red = 26;
    s.green = 43;
    s.blue = 60;
    CutMaterial jpeg = material(MaterialKind::jpeg, true);
    // A JPEG has no color parameters, yet it is read as bt601 full range; the background 26, 43,
    // 60 becomes pad color 0x1A2B3C.
    const std::string graph = build_filter_graph(jpeg, 90, s);
    EXPECT_EQ(graph,
              std::string("[0:v]scale=1920:1080:force_original_aspect_ratio=decrease:"
                          "in_color_matrix=bt601:in_range=pc:out_color_matrix=bt709:out_range=tv,"
                          "pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x1A2B3C,setsar=1,format=yuv420p,"
                          "loop=loop=-1:size=1,settb=1/30,setpts=N,trim=end_frame=90,setpts=PTS-STARTPTS[bg];") +
                  overlay_branch);
    // A still is read once and repeated whatever its loop flag says.
    const Args args = encode_cut_args(jpeg, "ovl_0002.txt", 90, "cut_0002.mp4", s);
    // No -stream_loop comes before the input, though this material is flagged looped.
    EXPECT_EQ(Args(args.begin(), args.begin() + 10),
              (Args{"-nostdin", "-hide_banner", "-n", "-progress", "pipe:1", "-f", "jpeg_pipe", "-protocol_whitelist",
                    "file", "-i"}));
}

TEST(EncodeCutArgs, TimescalesFollowTheRate)
{
    EncodeSettings s = hd_settings(Fit::contain);
    s.fps = 24;
    const Args args = encode_cut_args(material(MaterialKind::png), "ovl_0001.txt", 48, "cut_0001.mp4", s);
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(Args(args.end() - 5, args.end()),
              (Args{"-video_track_timescale", "24000", "-movie_timescale", "24000", "cut_0001.mp4"}));
}

TEST(JoinAndMuxArgs, GoldenLists)
{
    EXPECT_EQ(concat_copy_args("concat.txt", "video.mp4"),
              (Args{"-nostdin", "-hide_banner", "-n", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file", "-i",
                    "concat.txt", "-c:v", "copy", "video.mp4"}));
    // The video is copied and only the audio is encoded, as AAC-LC at the given bitrate, 48,000 Hz
    // stereo; +faststart puts the index at the front of the file.
    EXPECT_EQ(mux_args("video.mp4", "/p/full_dialogue.wav", "output.tmp.mp4", "192k"),
              (Args{"-nostdin", "-hide_banner", "-n", "-protocol_whitelist", "file", "-i", "video.mp4",
                    "-protocol_whitelist", "file", "-i", "/p/full_dialogue.wav", "-map", "0:v", "-map", "1:a", "-c:v",
                    "copy", "-c:a", "aac", "-profile:a", "aac_low", "-b:a", "192k", "-ar", "48000", "-ac", "2",
                    "-movflags", "+faststart", "output.tmp.mp4"}));
}

TEST(EncodeSettings, ThreadsSharedAmongTheJobs)
{
    RenderConfig render;
    render.jobs = 3;
    render.background = "#1a2B3c";
    render.fit = Fit::cover;
    // 8 threads over 3 jobs give 2 each, rounded down; the background hex is read regardless of
    // letter case.
    const EncodeSettings s = make_encode_settings(render, 8);
    EXPECT_EQ(s, (EncodeSettings{"medium", 1920, 1080, 30, 20, 2, Fit::cover, 0x1A, 0x2B, 0x3C}));
    render.jobs = 4;
    // 2 threads over 4 jobs would round to 0, but each job gets at least 1.
    EXPECT_EQ(make_encode_settings(render, 2).threads, 1u);
    render.jobs = 0;
    // A jobs value of 0 leaves every thread to one encode.
    EXPECT_EQ(make_encode_settings(render, 8).threads, 8u);
    render.background = "black";
    const EncodeSettings black = make_encode_settings(render, 8);
    EXPECT_EQ(std::tuple(black.red, black.green, black.blue), std::tuple(0, 0, 0));
}

} // namespace
} // namespace qrn
