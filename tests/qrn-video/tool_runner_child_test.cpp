// Running a tool, with the OS layer's test child in its place: what the
// tool gets and where, and how its end is told, on every system.

#include "qrn-video/tool_runner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string child = testing::built::test_child;

TEST(ToolChild, ArgumentsAndAWorkingFolderOfJapaneseNamesAndSpaces)
{
    qrn::testing::TempDir dir;
    const fs::path work = dir / "作業 フォルダ";
    fs::create_directory(work);
    const std::vector<std::string> args{"-i", "a b", "", "'q'", "素材 1.mp4", "C:\\x y\\", "a\"b", "%PATH%", "-"};
    std::vector<std::string> sent{"args"};
    sent.insert(sent.end(), args.begin(), args.end());
    const auto echoed = run_tool(child, sent, work);
    ASSERT_TRUE(echoed) << echoed.error().to_string();
    std::string expected;
    for (const std::string& arg : args) expected += arg + '\0';
    EXPECT_EQ(*echoed, expected);

    const auto folder = run_tool(child, {"cwd"}, work);
    ASSERT_TRUE(folder) << folder.error().to_string();
    EXPECT_EQ(*folder, path_to_utf8(fs::canonical(work)) + "\n");
}

// A tool kept under a folder and a name of Japanese and spaces, as
// "C:\Program Files\..." would be.
TEST(ToolChild, AProgramUnderAJapaneseNameWithSpaces)
{
    qrn::testing::TempDir dir;
    const fs::path original = qrn::platform::utf8_to_path(child);
    const fs::path copy = dir / ("道具 フォルダ/子 ども" + path_to_utf8(original.extension()));
    fs::create_directory(copy.parent_path());
    fs::copy_file(original, copy);
    const std::string program = path_to_utf8(copy);
    const auto run = run_tool(program, {"line", "動いた"}, std::nullopt);
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(*run, "動いた\n");
    const auto failed = run_tool(program, {"exit", "2"}, std::nullopt);
    EXPECT_EQ(failed.error().to_string(), program + " が異常終了しました(exit code: 2)\n");
}

TEST(ToolChild, FailureShowsTheExitCodeAndTheLast20LinesOfStandardError)
{
    std::vector<std::string> args;
    for (int i = 1; i <= 25; ++i) args.insert(args.end(), {"eline", "行 " + std::to_string(i)});
    args.insert(args.end(), {"exit", "3"});
    const auto run = run_tool(child, args, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::External);
    std::string expected = child + " が異常終了しました(exit code: 3)";
    for (int i = 6; i <= 25; ++i) expected += "\n行 " + std::to_string(i);
    EXPECT_EQ(run.error().to_string(), expected);

    const auto streamed = run_tool_streaming(child, {"out", "3000000", "exit", "4"}, std::nullopt, [](std::string_view) {});
    EXPECT_EQ(streamed.error().to_string(), child + " が異常終了しました(exit code: 4)\n");
}

TEST(ToolChild, AMissingProgramAndAMissingFolderAreNamed)
{
    qrn::testing::TempDir dir;
    const std::string missing = path_to_utf8(dir / "無い ffmpeg.exe");
    const auto run = run_tool(missing, {}, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::NotFound);
    EXPECT_TRUE(run.error().to_string().starts_with(missing + " を起動できません: ")) << run.error().to_string();
    const auto bad_folder = run_tool(child, {}, dir / "無いフォルダ");
    ASSERT_FALSE(bad_folder);
    EXPECT_TRUE(bad_folder.error().to_string().starts_with(child + " を起動できません: ")) << bad_folder.error().to_string();
}

TEST(ToolChild, ATimeLimitAStallAndACancelStopIt)
{
    const auto started = std::chrono::steady_clock::now();
    // What the child wrote before it was stopped follows the message; a
    // child slow to start under load may have written nothing yet.
    ToolOptions limited;
    limited.time_limit = 2s;
    const auto timed_out = run_tool(child, {"eline", "started", "sleep", "60000"}, std::nullopt, limited);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind(), ErrorKind::Timeout);
    EXPECT_TRUE(timed_out.error().to_string().starts_with(child + " が 2 秒で終わらないので止めました\n"))
        << timed_out.error().to_string();

    // Output that the watcher does not call progress does not keep it going.
    ToolOptions watched;
    watched.stall_limit = 2s;
    watched.progress = [](std::string_view piece) { return piece.find("moved") != std::string_view::npos; };
    const auto stalled = run_tool(child, {"line", "still", "eline", "stuck", "sleep", "60000"}, std::nullopt, watched);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind(), ErrorKind::Timeout);
    EXPECT_TRUE(stalled.error().to_string().starts_with(
        child + " が 2 秒のあいだ新しいコマを書き出さず、進まなくなったので止めました\n"))
        << stalled.error().to_string();

    std::stop_source stop;
    ToolOptions cancelled;
    cancelled.cancel = stop.get_token();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto stopped = run_tool(child, {"sleep", "60000"}, std::nullopt, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
}

} // namespace
} // namespace qrn
