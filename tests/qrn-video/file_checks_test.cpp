/*
 * Tests the checks run on ffprobe results: how optional values print in messages, what a single
 * planned cut must contain, how later cuts are compared with the first, what the final output must
 * hold, and which material color tags turn into which color parameters. Two builders give a fully
 * set 1080p H.264 video stream and a stereo AAC stream. Each test changes copies of them, so every
 * expected finding traces back to one changed field. Findings are compared as whole ordered
 * vectors, so the order in which the checks emit them is tested too.
 */
#include "qrn-video/file_checks.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using Findings = std::vector<std::string>;

// Sets every field a cut check reads to the planned value for 90 frames at 30 fps: a time base of
// 1/(fps×1000) = 1/30000 and 90 frames × 1000 ticks = 90000 ticks of duration.
Stream video_stream()
{
    Stream s;
    s.codec_type = "video";
    s.codec_name = "h264";
    s.codec_tag_string = "avc1";
    s.profile = "High";
    s.level = 40;
    s.pix_fmt = "yuv420p";
    s.field_order = "progressive";
    s.width = 1920;
    s.height = 1080;
    s.sample_aspect_ratio = "1:1";
    s.color_range = "tv";
    s.color_space = "bt709";
    s.color_transfer = "bt709";
    s.color_primaries = "bt709";
    s.time_base = "1/30000";
    s.r_frame_rate = "30/1";
    s.start_pts = 0;
    s.duration_ts = 90000;
    s.nb_read_frames = "90";
    s.extradata_hash = "SHA256:00";
    return s;
}

// Sets no video field, so only its codec_type tells it apart from a video stream where the checks
// look for one.
Stream audio_stream()
{
    Stream s;
    s.codec_type = "audio";
    s.codec_name = "aac";
    s.profile = "LC";
    s.sample_rate = "48000";
    s.channels = 2;
    return s;
}

TEST(DiagnosticForm, AbsentAndPresentValues)
{
    EXPECT_EQ(diagnostic_form(std::optional<std::uint32_t>{}), "absent");
    EXPECT_EQ(diagnostic_form(std::optional<std::uint32_t>{1920}), "present(1920)");
    EXPECT_EQ(diagnostic_form(std::optional<std::int64_t>{-99}), "present(-99)");
    EXPECT_EQ(diagnostic_form(std::optional<std::string>{"h264"}), "present(\"h264\")");
    EXPECT_EQ(diagnostic_form(std::optional<std::string>{std::string("a\"b\\c\td\re\nf") + '\0' + "g\x1b" "h幅"}),
              "present(\"a\\\"b\\\\c\\td\\re\\nf\\0g\\u{1b}h幅\")");
    EXPECT_EQ(diagnostic_form(std::optional<std::string>{}), "absent");
}

TEST(VerifyCut, PlannedCutPasses)
{
    // A stream that matches the plan in every field gives an empty list, not an empty message.
    EXPECT_EQ(verify_cut({{video_stream()}}, 90, 30), Findings{});
}

TEST(VerifyCut, EachPropertyReportsItsFinding)
{
    Stream s = video_stream();
    s.duration_ts = 89000;
    // The expected duration is frames × 1000 ticks, so 89000 ticks is reported with its
    // present(89000) form.
    EXPECT_EQ(verify_cut({{s}}, 90, 30), Findings{"duration_ts が 90000 ではありません: present(89000)"});

    s = video_stream();
    s.time_base.reset();
    s.start_pts.reset();
    s.nb_read_frames = "89";
    // Three findings come back in the order the checks run (time base, start_pts, frame count);
    // nb_read_frames is a string, so it prints quoted.
    EXPECT_EQ(verify_cut({{s}}, 90, 30),
              (Findings{"time base が 1/30000 ではありません: absent", "start_pts が 0 ではありません: absent",
                        "フレーム数が 90 ではありません: present(\"89\")"}));
    // At 24 fps the time base follows.
    s = video_stream();
    // Only the time base follows fps: 90000 ticks is still 90 × 1000, so at 24 fps the duration
    // passes and just 1/24000 is reported.
    EXPECT_EQ(verify_cut({{s}}, 90, 24), Findings{"time base が 1/24000 ではありません: present(\"1/30000\")"});
}

TEST(VerifyCut, ExactlyOneVideoStream)
{
    // A cut must hold exactly one stream and it must be video; two streams, none, or a lone audio
    // stream each give the same message with the total count.
    EXPECT_EQ(verify_cut({{video_stream(), audio_stream()}}, 90, 30),
              Findings{"カットは映像 1 本だけのはずですが、ストリームが 2 本あります"});
    EXPECT_EQ(verify_cut({}, 90, 30), Findings{"カットは映像 1 本だけのはずですが、ストリームが 0 本あります"});
    EXPECT_EQ(verify_cut({{audio_stream()}}, 90, 30), Findings{"カットは映像 1 本だけのはずですが、ストリームが 1 本あります"});
}

// Each later cut's video stream is compared with the first cut's. A finding names both files, and
// one cut's findings come in property order (pix_fmt before width). duration_ts is not compared. A
// video stream listed after an audio one is still found, and a cut with no video gives one
// finding.
TEST(VerifyCutsConsistent, LaterCutsAgainstTheFirst)
{
    Stream second = video_stream();
    second.width = 1280;
    second.pix_fmt = "yuv444p";
    second.duration_ts = 1; // not compared
    Stream third = video_stream();
    third.level.reset();
    const std::vector<CutRecord> cuts{
        {"cut_0001.mp4", {{video_stream()}}},
        {"cut_0002.mp4", {{second}}},
        {"cut_0003.mp4", {{audio_stream(), third}}},
        {"cut_0004.mp4", {{audio_stream()}}},
    };
    EXPECT_EQ(verify_cuts_consistent(cuts),
              (Findings{
                  "cut_0002.mp4: pix_fmt が cut_0001.mp4 と一致しません(present(\"yuv444p\") と present(\"yuv420p\"))",
                  "cut_0002.mp4: 幅 が cut_0001.mp4 と一致しません(present(1280) と present(1920))",
                  "cut_0003.mp4: level が cut_0001.mp4 と一致しません(absent と present(40))",
                  "cut_0004.mp4: 映像ストリームがありません",
              }));
}

// An empty list gives nothing. When the first cut has no video, only that is reported and the
// later cuts are not compared, so cut_0002's video gives no finding.
TEST(VerifyCutsConsistent, EverySixteenPropertiesAndAMissingFirst)
{
    EXPECT_EQ(verify_cuts_consistent({}), Findings{});
    const std::vector<CutRecord> no_first{{"cut_0001.mp4", {{audio_stream()}}}, {"cut_0002.mp4", {{video_stream()}}}};
    EXPECT_EQ(verify_cuts_consistent(no_first), Findings{"cut_0001.mp4: 映像ストリームがありません"});

    // A stream with only codec_type set differs from the full stream in all 16 compared
    // properties; the findings follow the label order below, each showing absent for the later cut
    // and present for the first.
    Stream other;
    other.codec_type = "video";
    const auto findings = verify_cuts_consistent(std::vector<CutRecord>{{"a", {{video_stream()}}}, {"b", {{other}}}});
    const char* labels[] = {"codec",       "codec tag",      "profile",        "level",          "pix_fmt", "field order",
                            "幅",          "高さ",           "SAR",            "color_range",    "color_space",
                            "color_transfer", "color_primaries", "time base",   "フレームレート", "extradata"};
    // Asserting the count first keeps the indexing below inside the vector.
    ASSERT_EQ(findings.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(findings[i].starts_with(std::string("b: ") + labels[i] + " が a と一致しません(absent と present("))
            << findings[i];
}

// verify_output takes the expected width, height, fps and frame count; the video must report
// exactly that many read frames.
TEST(VerifyOutput, Result)
{
    Stream v = video_stream();
    v.nb_read_frames = "900";
    EXPECT_EQ(verify_output({{v, audio_stream()}}, 1920, 1080, 30, 900), Findings{});

    Stream data;
    data.codec_type = "data";
    // The output needs exactly one video and one audio stream and nothing else, so an extra data
    // stream fails even though both counts are one.
    EXPECT_EQ(verify_output({{v, audio_stream(), data}}, 1920, 1080, 30, 900),
              Findings{"出力は映像 1 本と音声 1 本のはずですが、映像 1 本・音声 1 本・全 3 本です"});
    EXPECT_EQ(verify_output({{v, v}}, 1920, 1080, 30, 900),
              Findings{"出力は映像 1 本と音声 1 本のはずですが、映像 2 本・音声 0 本・全 2 本です"});

    Stream mono = audio_stream();
    mono.sample_rate = "44100";
    mono.channels = 1;
    // Audio must be 48000 Hz and 2 channels; each wrong property is its own finding.
    EXPECT_EQ(verify_output({{v, mono}}, 1920, 1080, 30, 900),
              (Findings{"音声のサンプルレートが 48000 ではありません: present(\"44100\")", "音声が 2ch ではありません: present(1)"}));

    Stream small = v;
    small.width = 1280;
    small.height = 720;
    small.r_frame_rate = "30000/1001";
    // The size prints as both diagnostic forms joined by x. The frame rate must be exactly fps/1,
    // so 30000/1001 fails even though it is close to 30.
    EXPECT_EQ(verify_output({{small, audio_stream()}}, 1920, 1080, 30, 900),
              (Findings{"映像の大きさが 1920x1080 ではありません: present(1280)xpresent(720)",
                        "フレームレートが 30/1 ではありません: present(\"30000/1001\")"}));

    Stream other_v;
    other_v.codec_type = "video";
    Stream other_a;
    other_a.codec_type = "audio";
    // With bare streams every output property is reported: video findings first, then audio,
    // although the audio stream comes first in the list. fps 1 is expected as 1/1.
    EXPECT_EQ(verify_output({{other_a, other_v}}, 16, 16, 1, 1),
              (Findings{"映像が H.264 ではありません: absent", "映像の大きさが 16x16 ではありません: absentxabsent",
                        "フレームレートが 1/1 ではありません: absent", "コマ数が 1 ではありません: absent",
                        "音声が AAC ではありません: absent", "音声の profile が LC ではありません: absent",
                        "音声のサンプルレートが 48000 ではありません: absent", "音声が 2ch ではありません: absent"}));
}

TEST(MaterialColorParams, AcceptedAndRefusedTags)
{
    struct Case {
        std::optional<std::string> primaries, transfer, space, range;
        std::expected<ColorParams, std::string> expected;
    };
    // The first ColorParams field comes from the matrix tag (bt470bg and smpte170m give bt601) and
    // the second from the range tag.
    const auto ok = [](const char* m, const char* r) { return std::expected<ColorParams, std::string>(ColorParams{m, r}); };
    const auto no = [](const char* text) { return std::expected<ColorParams, std::string>(std::unexpected(text)); };
    // Absent, empty, unknown and unspecified tags all fall back to bt709 and tv. Only the first
    // refused tag is reported, primaries before transfer. Matching is case-sensitive, so BT709 is
    // refused.
    const Case cases[] = {
        {{}, {}, {}, {}, ok("bt709", "tv")},
        {"", "", "", "", ok("bt709", "tv")},
        {"unknown", "unspecified", "unknown", "unspecified", ok("bt709", "tv")},
        {{}, {}, "bt470bg", "pc", ok("bt601", "pc")},
        {"bt709", "bt709", "smpte170m", "tv", ok("bt601", "tv")},
        {"bt2020", "smpte2084", {}, {}, no("素材の色の原色 bt2020 には対応していません(bt709 のみ)")},
        {"bt709", "smpte2084", {}, {}, no("素材の色の伝達関数 smpte2084 には対応していません(HDR などは不可。bt709 のみ)")},
        {{}, {}, "bt2020nc", {}, no("素材の色の行列 bt2020nc には対応していません")},
        {{}, {}, {}, "jpeg", no("素材の色の範囲 jpeg には対応していません(tv か pc のみ)")},
        {"BT709", {}, {}, {}, no("素材の色の原色 BT709 には対応していません(bt709 のみ)")},
    };
    for (const Case& c : cases) {
        Stream s;
        s.color_primaries = c.primaries;
        s.color_transfer = c.transfer;
        s.color_space = c.space;
        s.color_range = c.range;
        EXPECT_EQ(material_color_params(s), c.expected);
    }
}

} // namespace
} // namespace qrn
