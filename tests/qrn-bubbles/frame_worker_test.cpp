// The frame worker and route with the real ffmpeg.

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "platform/process.hpp"
#include "qrn-bubbles/frame_worker.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

TEST(FrameWorker, Arguments)
{
    EXPECT_EQ(ffmpeg_frame_args("/m/a.mp4", "mov", 45, 30, "bt601", "pc"),
              (std::vector<std::string>{"-nostdin", "-hide_banner", "-v", "error", "-threads", "2",
                                        "-protocol_whitelist", "file", "-ss", "1.500000", "-f", "mov", "-i", "/m/a.mp4",
                                        "-vf",
                                        "scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt709:out_range=tv,"
                                        "format=rgb24",
                                        "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-"}));
    EXPECT_EQ(ffmpeg_frame_args("a", "mov", 0, 30, "", "")[9], "0.000000");
    EXPECT_EQ(ffmpeg_frame_args("a", "mov", 1, 30, "", "")[9], "0.033333");
}

TEST(FrameWorker, RealFfmpegThroughTheRoute)
{
    TempDir dir;
    // Japanese names and a space on its way to ffmpeg's arguments.
    const fs::path video = dir / "素材 フォルダ/動画 1.mp4";
    fs::create_directory(video.parent_path());
    auto made = platform::run_captured({REAL_FFMPEG,
                                        {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=10:d=2",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", platform::path_utf8_bytes(video)},
                                        std::nullopt});
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message());
    auto model = editor_model(dir.path());
    model->assets["S01-C03"] = CutAsset{"S01-C03", video, MaterialKind::video, false, 20, "bt709", "tv", "mov"};
    model->assets["S01-C01"] = CutAsset{"S01-C01", video, MaterialKind::png, false, std::nullopt, "", "", "png_pipe"};
    std::map<std::string, SharedMedia> media{{"S01-C03", open_media_file(video).value()},
                                             {"S01-C01", open_media_file(video).value()}};
    RunningServer server(std::move(model), std::move(media), open_media_file(video).value());
    // S01-C03 holds frames 20 to 60 at 10 fps.
    const auto frame = server.exchange(server.get("/media/frame/S01-C03?n=025"));
    ASSERT_EQ(frame.status, 200u) << frame.body;
    EXPECT_EQ(frame.header("Content-Type"), "image/png");
    EXPECT_TRUE(frame.body.starts_with("\x89PNG\r\n\x1a\n"));
    const std::vector<std::pair<std::string, unsigned>> rows = {
        {"/media/frame/S01-C03?n=20", 200}, {"/media/frame/S01-C03?n=60", 400}, {"/media/frame/S01-C03?n=19", 400},
        {"/media/frame/S01-C03?n=+21", 400}, {"/media/frame/S01-C03?n=", 400}, {"/media/frame/S01-C03", 400},
        {"/media/frame/S01-C03?n=99999999999999999999", 400}, {"/media/frame/S01-C01?n=1", 404},
        {"/media/frame/S01-C02?n=20", 404}, {"/media/frame/S09-C09?n=1", 404},
    };
    for (const auto& [target, status] : rows) EXPECT_EQ(server.exchange(server.get(target)).status, status) << target;
    const auto head = server.exchange(server.get("/media/frame/S01-C03?n=20", {}, "HEAD"), true);
    EXPECT_EQ(head.status, 405u);
    EXPECT_EQ(head.header("Allow"), "GET");
}

// A material that is a list naming another file is read by the reader its
// probe named, never as a list: nothing of the file it names comes out.
TEST(FrameWorker, TheRouteReadsAMaterialOnlyByItsReader)
{
    TempDir dir;
    const fs::path hidden = dir.path() / "sub" / "private.mp4";
    fs::create_directories(hidden.parent_path());
    auto made = platform::run_captured({REAL_FFMPEG,
                                        {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=10:d=2",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", platform::path_utf8_bytes(hidden)},
                                        std::nullopt});
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message());
    const fs::path list = dir.path() / "S01_C03.mp4";
    write_file(list, "ffconcat version 1.0\nfile 'sub/private.mp4'\n");
    auto model = editor_model(dir.path());
    model->assets["S01-C03"] = CutAsset{"S01-C03", list, MaterialKind::video, false, 20, "bt709", "tv", "mov"};
    std::map<std::string, SharedMedia> media{{"S01-C03", open_media_file(list).value()}};
    RunningServer server(std::move(model), std::move(media), open_media_file(list).value());
    const auto frame = server.exchange(server.get("/media/frame/S01-C03?n=25"));
    EXPECT_EQ(frame.status, 500u);
    EXPECT_EQ(frame.body.find("PNG"), std::string::npos);
}

} // namespace
} // namespace qrn::testing
