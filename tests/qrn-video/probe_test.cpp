/*
 * Checks how ffprobe is called and how its JSON answer is read. ffprobe_args_with_hash builds the
 * frame-counting argument list and adds a thread option only when asked. parse_probe fills Probe
 * and its Stream entries from known keys, skips unknown keys of any shape and treats null as
 * absent. It refuses wrong types, out-of-range numbers, duplicate known keys and trailing data
 * with a Format error that names the line and column. video_streams and audio_streams then pick
 * streams by exact codec_type and return pointers into the vector passed in.
 */
#include "qrn-video/probe.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qrn {
namespace {

TEST(ProbeArgs, CountingList)
{
    // The plain list reads only local files, counts frames, hashes data with sha256 and writes
    // JSON; the file name comes last.
    EXPECT_EQ(ffprobe_args_with_hash("cut_0001.mp4"),
              (std::vector<std::string>{"-v", "error", "-protocol_whitelist", "file", "-count_frames", "-show_streams",
                                        "-show_data_hash", "sha256", "-of", "json", "cut_0001.mp4"}));
    // DecoderThreads::every_core inserts -threads 0 right after -v error and leaves the rest in
    // the same order.
    EXPECT_EQ(ffprobe_args_with_hash("output.tmp.mp4", DecoderThreads::every_core),
              (std::vector<std::string>{"-v", "error", "-threads", "0", "-protocol_whitelist", "file", "-count_frames",
                                        "-show_streams", "-show_data_hash", "sha256", "-of", "json", "output.tmp.mp4"}));
}

// What ffprobe writes for a cut, trimmed: nested objects and unknown keys
// around the fields that are read.
constexpr const char* cut_json = R"({
    "programs": [],
    "streams": [
        {
            "index": 0,
            "codec_name": "h264",
            "profile": "High",
            "codec_type": "video",
            "codec_tag_string": "avc1",
            "width": 1920,
            "height": 1080,
            "sample_aspect_ratio": "1:1",
            "pix_fmt": "yuv420p",
            "level": 40,
            "color_range": "tv",
            "field_order": "progressive",
            "r_frame_rate": "30/1",
            "time_base": "1/30000",
            "start_pts": 0,
            "duration_ts": 90000,
            "nb_read_frames": "90",
            "extradata_hash": "SHA256:ab12",
            "disposition": {"default": 1, "dub": 0},
            "tags": {"language": "und", "handler_name": "VideoHandler"},
            "side_data_list": [{"x": [1, 2.5, null]}]
        }
    ],
    "format": {"filename": "cut_0001.mp4"}
}
)";

TEST(ParseProbe, ReadsTheFieldsAndSkipsTheRest)
{
    // cut_json nests objects, arrays and nulls under keys the reader does not know, and these must
    // be skipped without error.
    const auto probe = parse_probe(cut_json);
    ASSERT_TRUE(probe) << probe.error().to_string();
    ASSERT_EQ(probe->streams.size(), 1u);
    const Stream& s = probe->streams[0];
    EXPECT_EQ(s.codec_type, "video");
    EXPECT_EQ(s.codec_name, "h264");
    EXPECT_EQ(s.profile, "High");
    EXPECT_EQ(s.level, 40);
    EXPECT_EQ(s.width, 1920u);
    EXPECT_EQ(s.time_base, "1/30000");
    EXPECT_EQ(s.start_pts, 0);
    EXPECT_EQ(s.duration_ts, 90000);
    // nb_read_frames stays the string ffprobe writes, not a number.
    EXPECT_EQ(s.nb_read_frames, "90");
    EXPECT_EQ(s.extradata_hash, "SHA256:ab12");
    // Keys missing from the JSON, such as channels and color_space, come out as nullopt.
    EXPECT_EQ(s.channels, std::nullopt);
    EXPECT_EQ(s.color_space, std::nullopt);
}

TEST(ParseProbe, AcceptedShapes)
{
    struct Case { const char* json; std::size_t streams; };
    // The last two cases sit at the edges: i64 minimum and maximum for the timestamps, u32 maximum
    // for width, and a channel count of 0.
    const Case cases[] = {
        {"{}", 0},
        {"{\"streams\": [], \"format\": {\"a\": 1}}", 0},
        {"{\"streams\": [{}]}\n  \r\n\t ", 1},
        // Null means absent; a signed level may be negative.
        {R"({"streams": [{"width": null, "level": -99, "codec_type": null}]})", 1},
        // Unknown keys may repeat and hold anything.
        {R"({"x": 1, "x": [1.5], "streams": [{"tags": {}, "tags": {"a": [true]}}]})", 1},
        {R"({"streams": [{"start_pts": -9223372036854775808, "duration_ts": 9223372036854775807}]})", 1},
        {R"({"streams": [{"width": 4294967295, "channels": 0}]})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto probe = parse_probe(c.json);
        ASSERT_TRUE(probe) << probe.error().to_string();
        EXPECT_EQ(probe->streams.size(), c.streams);
    }
    // level is signed, so -99 is kept as written.
    EXPECT_EQ(parse_probe(R"({"streams": [{"level": -99}]})")->streams[0].level, -99);
}

TEST(ParseProbe, TheContainerNameWhenItWasAskedFor)
{
    struct Case { const char* json; std::optional<std::string> name; };
    const Case cases[] = {
        {R"({"streams": [], "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2"}})", "mov,mp4,m4a,3gp,3g2,mj2"},
        {R"({"format": {"filename": "a", "format_name": "png_pipe", "tags": {"x": 1}}})", "png_pipe"},
        {R"({"format": {"format_name": null}})", std::nullopt},
        {R"({"format": null})", std::nullopt},
        {"{}", std::nullopt},
    };
    // format_name is read only from a format object holding a string. A null name, a null format
    // or no format leaves it empty.
    for (const Case& c : cases) EXPECT_EQ(parse_probe(c.json).value().format_name, c.name) << c.json;
    // Duplicate format keys, a format array, a number as the name and a repeated name are all
    // refused.
    for (const char* refused : {R"({"format": {}, "format": {}})", R"({"format": []})",
                                R"({"format": {"format_name": 1}})",
                                R"({"format": {"format_name": "a", "format_name": "b"}})"})
        EXPECT_FALSE(parse_probe(refused)) << refused;
}

TEST(ParseProbe, RefusedShapesNameTheFaultAndItsPlace)
{
    struct Case { const char* json; const char* message; };
    // Every refusal shares the Format kind and the same prefix. For empty, cut-off or doubled
    // input only the prefix is compared, while the other cases pin the exact message and position.
    const Case cases[] = {
        {"", "ffprobe の出力を読めません: "},
        {"{\"streams\": [", "ffprobe の出力を読めません: "},
        {"{} {}", "ffprobe の出力を読めません: "},
        {"[]", "ffprobe の出力を読めません: invalid type: sequence, expected struct Probe at line 1 column 1"},
        {"{\"streams\": null}", "ffprobe の出力を読めません: invalid type: null, expected a sequence at line 1 column 13"},
        {"{\"streams\": [], \"streams\": []}", "ffprobe の出力を読めません: duplicate field `streams` at line 1 column 17"},
        {"{\"streams\": [1]}", "ffprobe の出力を読めません: invalid type: integer `1`, expected struct Stream at line 1 column 14"},
        {"{\"streams\": [{\"width\": 1920.0}]}",
         "ffprobe の出力を読めません: invalid type: floating point `1920.0`, expected u32 at line 1 column 24"},
        {"{\"streams\": [{\"width\": 1e3}]}",
         "ffprobe の出力を読めません: invalid type: floating point `1000.0`, expected u32 at line 1 column 24"},
        {"{\"streams\": [{\"width\": -1}]}", "ffprobe の出力を読めません: invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {"{\"streams\": [{\"width\": 4294967296}]}",
         "ffprobe の出力を読めません: invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        {"{\"streams\": [{\"width\": \"1920\"}]}",
         "ffprobe の出力を読めません: invalid type: string \"1920\", expected u32 at line 1 column 24"},
        {"{\"streams\": [{\"start_pts\": 9223372036854775808}]}",
         "ffprobe の出力を読めません: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
        {"{\"streams\": [{\"nb_read_frames\": 90}]}",
         "ffprobe の出力を読めません: invalid type: integer `90`, expected a string at line 1 column 33"},
        {"{\"streams\": [{\"codec_type\": \"video\",\n\"codec_type\": \"video\"}]}",
         "ffprobe の出力を読めません: duplicate field `codec_type` at line 2 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto probe = parse_probe(c.json);
        ASSERT_FALSE(probe);
        EXPECT_EQ(probe.error().kind(), ErrorKind::Format);
        EXPECT_TRUE(probe.error().to_string().starts_with(c.message)) << probe.error().to_string();
        // A chain of one means the parse error carries no nested cause.
        EXPECT_EQ(probe.error().chain().size(), 1u);
    }
}

TEST(StreamFilters, ExactCodecTypeOnly)
{
    // Five default streams are given codec types. The width on stream 4 shows that other fields do
    // not affect the filter.
    std::vector<Stream> streams(5);
    streams[0].codec_type = "audio";
    streams[1].codec_type = "video";
    streams[2].codec_type = "Video";
    streams[3].codec_type = "data";
    streams[4].codec_type = "video";
    streams[4].width = 2;
    const auto videos = video_streams(streams);
    // The match is exact and case-sensitive, so "Video" at index 2 is left out, and the matches
    // keep the input order.
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0], &streams[1]);
    EXPECT_EQ(videos[1], &streams[4]);
    ASSERT_EQ(audio_streams(streams).size(), 1u);
    EXPECT_EQ(audio_streams(streams)[0], &streams[0]);
    // A default Stream has no codec type and is not taken as video; the pointers into this
    // temporary vector are only counted.
    EXPECT_TRUE(video_streams({Stream{}}).empty());
}

} // namespace
} // namespace qrn
