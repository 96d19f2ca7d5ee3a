// The frame worker and route with the real ffmpeg and with tools that hang
// or write too much.

#include <csignal>

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "platform/process.hpp"
#include "qrn-bubbles/frame_worker.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

fs::path script_tool(const fs::path& dir, std::string_view name, std::string_view body)
{
    const fs::path path = dir / name;
    write_file(path, fmt::format("#!/bin/sh\n{}\n", body));
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::unique_ptr<FrameWorker> worker_for(const std::string& tool, milliseconds limit = milliseconds(10'000),
                                        std::size_t output = FRAME_OUTPUT_LIMIT)
{
    return FrameWorker::start(tool, limit, output).value();
}

FrameResult run_job(FrameWorker& worker, std::vector<std::string> args = {})
{
    auto reply = worker.submit(std::move(args));
    EXPECT_TRUE(reply);
    return reply.value()->wait().value();
}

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

TEST(FrameWorker, ToolsThatFailHangOrWriteTooMuch)
{
    TempDir dir;
    std::string lines;
    for (int i = 1; i <= 25; ++i) lines += fmt::format("echo line{} >&2\n", i);
    auto many = run_job(*worker_for(script_tool(dir.path(), "many", lines + "exit 1").string()));
    std::string expected;
    for (int i = 6; i <= 25; ++i) expected += fmt::format("{}line{}", i == 6 ? "" : "\n", i);
    EXPECT_EQ(many.error(), (FrameError{FrameError::Kind::Failed, expected}));
    EXPECT_EQ(debug_form(many.error()).substr(0, 24), "Failed(\"line6\\nline7\\nli");

    EXPECT_EQ(run_job(*worker_for(script_tool(dir.path(), "blank", "echo '  ' >&2; exit 1").string())).error().text,
              "ffmpeg が失敗しました(標準エラーは空)");
    EXPECT_EQ(run_job(*worker_for(script_tool(dir.path(), "seven", "printf 1234567").string())).error().text,
              "PNG ではない出力");

    // Exactly the limit passes; one byte more is too large, and the tool is stopped.
    const std::size_t limit = 4096;
    const std::string png_head = "printf '\\211PNG\\r\\n\\032\\n'";
    auto exact = run_job(*worker_for(
        script_tool(dir.path(), "exact", png_head + fmt::format("; head -c {} /dev/zero", limit - 8)).string(),
        milliseconds(10'000), limit));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), limit);
    auto over = run_job(*worker_for(
        script_tool(dir.path(), "over", png_head + fmt::format("; head -c {} /dev/zero", limit - 7)).string(),
        milliseconds(10'000), limit));
    EXPECT_EQ(over.error().kind, FrameError::Kind::TooLarge);

    const auto started = std::chrono::steady_clock::now();
    auto endless = run_job(*worker_for(script_tool(dir.path(), "endless", "exec cat /dev/zero").string()));
    EXPECT_EQ(endless.error().kind, FrameError::Kind::TooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A hanging tool ends at the time limit and is gone when the result comes.
    const fs::path pid_file = dir.path() / "pid";
    auto hang = run_job(*worker_for(
        script_tool(dir.path(), "hang", fmt::format("echo $$ > '{}'; exec sleep 30", pid_file.string())).string(),
        milliseconds(500)));
    EXPECT_EQ(hang.error().kind, FrameError::Kind::Timeout);
    const int pid = std::stoi(read_file(pid_file));
    EXPECT_NE(::kill(pid, 0), 0);

    auto missing = run_job(*worker_for((dir.path() / "nothing").string()));
    EXPECT_TRUE(missing.error().text.starts_with("ffmpeg を起動できません: "));
}

TEST(FrameWorker, BusyWhileRunningAndStopped)
{
    TempDir dir;
    auto worker = worker_for(script_tool(dir.path(), "slow", "exec sleep 30").string());
    auto first = worker->submit({});
    ASSERT_TRUE(first);
    EXPECT_EQ(worker->submit({}).error().kind, FrameError::Kind::Busy);
    std::this_thread::sleep_for(milliseconds(100));
    const auto started = std::chrono::steady_clock::now();
    worker->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(first.value()->wait().value().error(), (FrameError{FrameError::Kind::Failed, "中断されました"}));
    EXPECT_EQ(worker->submit({}).error().text, "ワーカーが止まっています");
}

TEST(FrameWorker, RealFfmpegThroughTheRoute)
{
    TempDir dir;
    const fs::path video = dir.path() / "clip.mp4";
    auto made = platform::run_captured({REAL_FFMPEG,
                                        {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=10:d=2",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", video.string()},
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
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", hidden.string()},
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
