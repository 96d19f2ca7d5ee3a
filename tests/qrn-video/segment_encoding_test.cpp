#include "qrn-video/segment_encoding.hpp"

#include "qrn-video/command_lines.hpp"
#include "qrn-video/concat_lists.hpp"
#include "real_ffmpeg.hpp"

#include <algorithm>
#include <sstream>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using qrn::testing::TempDir;
using State = SegmentSlot::State;

TEST(LongestFirst, LongerCutsFirstAndEqualOnesInCutOrder)
{
    EXPECT_EQ(longest_first(std::vector<std::int64_t>{30, 90, 30, 120, 90}), (std::vector<std::size_t>{3, 1, 4, 0, 2}));
    EXPECT_TRUE(longest_first({}).empty());
}

// Real encodes of tiny cuts.
class CutEncodes : public qrn::testing::RealFfmpeg {
protected:
    EncodeSettings settings{"veryfast", 64, 36, 30, 20, 1, Fit::contain, 0, 0, 0};

    void SetUp() override
    {
        RealFfmpeg::SetUp();
        const std::string clear = "color=c=black@0.0:s=64x36,format=rgba";
        make({"-f", "lavfi", "-i", clear, "-frames:v", "1", "ov_empty.png"});
        make({"-f", "lavfi", "-i", clear + ",drawbox=x=16:y=8:w=16:h=16:color=white@1.0:t=fill:replace=1", "-frames:v", "1",
              "ov_0001.png"});
    }

    CutMaterial material(const std::string& path, MaterialKind kind, bool looped = false)
    {
        const char* demuxer = kind == MaterialKind::video ? "mov" : kind == MaterialKind::png ? "png_pipe" : "jpeg_pipe";
        CutMaterial m{"S01-C01", path, path, kind, looped, std::nullopt, std::nullopt, demuxer};
        if (kind == MaterialKind::video) m.color = ColorParams{"bt709", "tv"};
        return m;
    }

    // The encode of cut n, with its overlay list written.
    std::vector<std::string> cut_job(std::size_t n, const CutMaterial& m, std::int64_t frames,
                                     const std::vector<OverlayListEntry>& overlays)
    {
        qrn::testing::write_file(dir / overlay_list_name(n), overlay_concat_list(overlays, frames, 30).value());
        return encode_cut_args(m, overlay_list_name(n), frames, segment_file_name(n), settings);
    }

    std::vector<SegmentSlot> encode(const std::vector<std::vector<std::string>>& jobs, std::uint32_t workers = 1)
    {
        auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs, workers, ffprobe);
        for (const auto& s : slots) EXPECT_EQ(s.state, SegmentSlot::State::done) << s.error;
        return slots;
    }

    // One pixel of every frame.
    std::vector<std::vector<std::uint8_t>> pixels(const std::string& file, int x, int y)
    {
        std::vector<std::vector<std::uint8_t>> out;
        const std::size_t at = (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 3;
        for (const auto& rgb : frames_rgb(file)) out.push_back({rgb[at], rgb[at + 1], rgb[at + 2]});
        return out;
    }
};

bool near(const std::vector<std::uint8_t>& rgb, int r, int g, int b)
{
    return rgb.size() == 3 && std::abs(rgb[0] - r) < 24 && std::abs(rgb[1] - g) < 24 && std::abs(rgb[2] - b) < 24;
}

TEST_F(CutEncodes, StillWithOverlaysSwitchingAtTheirFrame)
{
    const CutMaterial red = material(still("S01.png", "red"), MaterialKind::png);
    const auto slots = encode({cut_job(1, red, 12, {{0, "ov_empty.png"}, {6, "ov_0001.png"}})});
    ASSERT_TRUE(slots[0].probe && *slots[0].probe) << slots[0].probe->error().to_string();
    EXPECT_EQ(verify_cut(**slots[0].probe, 12, 30), std::vector<std::string>{});
    const auto square = pixels((dir / "cut_0001.mp4").string(), 24, 16);
    const auto corner = pixels((dir / "cut_0001.mp4").string(), 4, 4);
    ASSERT_EQ(square.size(), 12u);
    for (std::size_t frame = 0; frame < 12; ++frame) {
        if (frame < 6) EXPECT_TRUE(near(square[frame], 255, 0, 0)) << frame;
        else EXPECT_TRUE(near(square[frame], 255, 255, 255)) << frame;
        EXPECT_TRUE(near(corner[frame], 255, 0, 0)) << frame;
    }
}

TEST_F(CutEncodes, ClipThatHoldsItsLastFrameOrLoops)
{
    // Ten frames, each a shade brighter than the one before.
    make({"-f", "lavfi", "-i", "color=c=black:s=64x36:r=30,geq=lum=20+N*20:cb=128:cr=128", "-frames:v", "10", "-c:v",
          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "ramp.mp4"});
    const std::string source = (dir / "ramp.mp4").string();
    const auto jobs = std::vector{
        cut_job(1, material(source, MaterialKind::video, false), 25, {{0, "ov_empty.png"}}),
        cut_job(2, material(source, MaterialKind::video, true), 25, {{0, "ov_empty.png"}}),
    };
    const auto slots = encode(jobs, 2);
    for (const auto& s : slots) {
        ASSERT_TRUE(s.probe && *s.probe);
        EXPECT_EQ(verify_cut(**s.probe, 25, 30), std::vector<std::string>{});
    }
    const std::string held = (dir / "cut_0001.mp4").string();
    const std::string looped = (dir / "cut_0002.mp4").string();
    const auto shades = [&](const std::string& file) {
        std::vector<int> out;
        for (const auto& rgb : pixels(file, 32, 18)) out.push_back(rgb[0]);
        return out;
    };
    const auto h = shades(held);
    const auto l = shades(looped);
    ASSERT_EQ(h.size(), 25u);
    ASSERT_EQ(l.size(), 25u);
    const auto same = [](int a, int b) { return std::abs(a - b) <= 6; };
    EXPECT_GT(h[9] - h[2], 100);
    for (std::size_t frame = 0; frame < 25; ++frame) {
        EXPECT_TRUE(same(h[frame], h[std::min<std::size_t>(frame, 9)])) << frame;
        EXPECT_TRUE(same(l[frame], h[frame % 10])) << frame;
    }
}

TEST_F(CutEncodes, CutsOfDifferentMaterialsJoinByCopy)
{
    const auto jobs = std::vector{
        cut_job(1, material(still("a.png", "red", "96x36"), MaterialKind::png), 12, {{0, "ov_empty.png"}}),
        cut_job(2, material(still("b.jpg", "blue", "32x36"), MaterialKind::jpeg), 9, {{0, "ov_0001.png"}}),
        cut_job(3, material(clip("c.mp4", 5), MaterialKind::video), 4, {{0, "ov_empty.png"}, {2, "ov_0001.png"}}),
    };
    const auto slots = encode(jobs, 3);
    const std::vector<std::string> names{segment_file_name(1), segment_file_name(2), segment_file_name(3)};
    EXPECT_EQ(check_segments(slots, names, std::vector<std::int64_t>{12, 9, 4}, 30).value(), std::vector<std::string>{});

    qrn::testing::write_file(dir / "concat.txt", segment_concat_list(names).value());
    ASSERT_TRUE(run_tool(ffmpeg, concat_copy_args("concat.txt", "video.mp4"), dir.path()));
    const auto joined = run_tool_json(ffprobe, ffprobe_args_with_hash("video.mp4"), dir.path());
    ASSERT_TRUE(joined) << joined.error().to_string();
    ASSERT_EQ(joined->streams.size(), 1u);
    EXPECT_EQ(joined->streams[0].nb_read_frames, "25");
    EXPECT_EQ(joined->streams[0].r_frame_rate, "30/1");
    EXPECT_EQ(joined->streams[0].profile, "High");
}

// The material's path reaches ffmpeg whole: Japanese names and spaces.
TEST_F(CutEncodes, MaterialUnderAJapaneseNameWithSpaces)
{
    const auto jobs = std::vector{
        cut_job(1, material(still("赤い 素材.png", "red"), MaterialKind::png), 6, {{0, "ov_empty.png"}}),
        cut_job(2, material(clip("動く 素材.mp4", 3), MaterialKind::video), 3, {{0, "ov_empty.png"}}),
    };
    const auto slots = encode(jobs, 2);
    const std::uint64_t frames[] = {6, 3};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_TRUE(slots[i].probe && *slots[i].probe) << i;
        EXPECT_EQ(verify_cut(**slots[i].probe, frames[i], 30), std::vector<std::string>{}) << i;
    }
    for (const auto& rgb : pixels(platform::path_utf8_bytes(dir / segment_file_name(1)), 8, 8))
        EXPECT_TRUE(near(rgb, 255, 0, 0));
}

TEST_F(CutEncodes, FrameCountsDoNotDependOnDecoderThreads)
{
    const std::string source = clip("long.mp4", 60, {"-g", "7", "-bf", "2"});
    const auto many = run_tool_json(ffprobe, ffprobe_args_with_hash("long.mp4", DecoderThreads::every_core), dir.path());
    const auto one = run_tool_json(ffprobe, ffprobe_args_with_hash("long.mp4", DecoderThreads::one), dir.path());
    ASSERT_TRUE(many && one);
    EXPECT_EQ(*many, *one);
    EXPECT_EQ(many->streams.at(0).nb_read_frames, "60");
    EXPECT_TRUE(many->streams.at(0).extradata_hash.has_value());
}

// A looped clip whose every frame fails to decode never ends and never
// writes a frame: the watch stops it and the cut fails with that reason.
TEST_F(CutEncodes, AnEncodeThatWritesNoFrameIsStopped)
{
    const std::string path = clip("broken.mp4", 10);
    std::string bytes = qrn::testing::read_file(path);
    // The top-level boxes of the file; the media data's body zeroed.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + i])); };
        const std::size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        ASSERT_GE(size, 8u);
        if (bytes.compare(at + 4, 4, "mdat") == 0) std::fill(bytes.begin() + at + 8, bytes.begin() + at + size, '\0');
        at += size;
    }
    qrn::testing::write_file(path, bytes);
    const auto job = cut_job(1, material(path, MaterialKind::video, true), 25, {{0, "ov_empty.png"}});
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), std::vector<std::vector<std::string>>{job}, 1, std::nullopt,
                                                std::chrono::milliseconds(2000));
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].state, State::failed);
    EXPECT_TRUE(slots[0].error.starts_with(ffmpeg + " が 2 秒のあいだ新しいコマを書き出さず、進まなくなったので止めました\n"))
        << slots[0].error;
}

} // namespace
} // namespace qrn
