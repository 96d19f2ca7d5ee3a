// A render on the real ffmpeg 7: the result checked by an ffprobe run of the
// test's own, its frames looked at, and the work folder it leaves.

#include "render_support.hpp"
#include "rendered_streams.hpp"

#include <algorithm>
#include <set>
#include "../support/built_paths.hpp"


namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(RenderProject, EveryMaterialKindRendersAVerifiedVideo)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    ::chmod((folder / "output.mp4").c_str(), 0640);
    // What an earlier run left, with a link out of the folder among it.
    fs::create_directories(folder / "work" / "render" / "seg");
    fs::create_directories(root / "elsewhere");
    write_file(root / "elsewhere" / "keep.txt", "kept");
    fs::create_directory_symlink(root / "elsewhere", folder / "work" / "render" / "seg" / "out");

    const auto result = render();
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, "[WARN] S02-C03: 素材がありません。default_image を代わりに使います\n");
    EXPECT_NE(result.out.find("cut_0005.mp4 を作りました(S02-C03、"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("output.mp4 を書き出しました(30 コマ、3.00 秒)\n")) << result.out;

    // The stream facts, by an ffprobe run of the test's own.
    ASSERT_NO_FATAL_FAILURE(expect_rendered_streams(
        probe(folder / "output.mp4"), {.width = WIDTH, .height = HEIGHT, .frames = PROJECT_FRAMES, .seconds = 3.0}));
    // The previous file's permission bits carry over.
    struct stat info {};
    ASSERT_EQ(::stat((folder / "output.mp4").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    const auto shown = frames(folder / "output.mp4");
    ASSERT_EQ(shown.size(), std::size_t{PROJECT_FRAMES});
    // Frame 4, in the middle of the first cut: the hand-placed bubble over
    // the red still, its white fill left and right of the text column.
    const RgbFrame& middle = shown[4];
    EXPECT_TRUE(near_color(middle.at(BUBBLE_X + 5, BUBBLE_Y + BUBBLE_H / 2), {255, 255, 255}));
    EXPECT_TRUE(near_color(middle.at(BUBBLE_X + BUBBLE_W - 5, BUBBLE_Y + BUBBLE_H / 2), {255, 255, 255}));
    EXPECT_TRUE(near_color(middle.at(120, 80), {255, 0, 0}));
    // Frame 0, before the line starts: no bubble there.
    EXPECT_TRUE(near_color(shown[0].at(BUBBLE_X + 5, BUBBLE_Y + BUBBLE_H / 2), {255, 0, 0}));
    // The JPEG, covering the width (contain), and the default image.
    // The JPEG fills the width (contain) with the background above and below;
    // the default image fills the last cut.
    EXPECT_TRUE(near_color(shown[10].at(150, 45), {0, 0, 255}));
    EXPECT_TRUE(near_color(shown[10].at(150, 3), {0, 0, 0}));
    EXPECT_TRUE(near_color(shown[28].at(2, 85), {0, 255, 0}));
    // The looped clip of three frames repeats; the held one of two stays on
    // its last frame.
    EXPECT_LT(frame_difference(shown[16], shown[19]), 2.0);
    EXPECT_GT(frame_difference(shown[16], shown[17]), 2.0);
    EXPECT_LT(frame_difference(shown[23], shown[25]), 2.0);
    EXPECT_GT(frame_difference(shown[22], shown[23]), 2.0);

    // The work folder keeps what the run made.
    const std::set<std::string> work = entry_names(folder / "work" / "render" / "seg");
    for (const char* name : {"ov_empty.png", "ov_0001.png", "ovl_0001.txt", "ovl_0005.txt", "cut_0001.mp4",
                             "cut_0005.mp4", "concat.txt", "video.mp4"})
        EXPECT_TRUE(work.contains(name)) << name;
    EXPECT_FALSE(work.contains("output.tmp.mp4"));
    EXPECT_FALSE(work.contains("out"));
    EXPECT_EQ(read_file(root / "elsewhere" / "keep.txt"), "kept");
}

TEST_F(RenderProject, EveryFailureLeavesTheOutputAsItWas)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    const auto unchanged = [&] { return read_file(folder / "output.mp4") == "the previous video"; };
    const std::string closing = "[ERROR] output.mp4 は変更していません\n";
    const std::string fallback = "[WARN] S02-C03: 素材がありません。default_image を代わりに使います\n";

    // Cuts 2 and 5 fail, 5 long before 2: the run names cut 2, and the
    // finished cuts are still reported.
    const std::string failing =
        ffmpeg_unless("ffmpeg-fail", "[ \"$last\" = cut_0002.mp4 ] || [ \"$last\" = cut_0005.mp4 ]",
                      "[ \"$last\" = cut_0002.mp4 ] && sleep 2\necho \"line 1\" >&2\necho \"broken $last\" >&2\nexit 1");
    write_config("jobs = 5", failing);
    auto result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] S01-C02: " + failing + " が異常終了しました(exit code: 1)\nline 1\nbroken cut_0002.mp4\n" + closing);
    EXPECT_NE(result.out.find("cut_0001.mp4 を作りました(S01-C01、"), std::string::npos) << result.out;
    EXPECT_TRUE(unchanged());

    // The mux fails: the joined video stays for a look.
    const std::string no_mux = ffmpeg_unless("ffmpeg-nomux", "[ \"$last\" = output.tmp.mp4 ]", "echo \"no room\" >&2\nexit 3");
    write_config({}, no_mux);
    result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] " + no_mux + " が異常終了しました(exit code: 3)\nno room\n" + closing);
    EXPECT_TRUE(fs::exists(folder / "work" / "render" / "seg" / "video.mp4"));
    EXPECT_TRUE(unchanged());

    // The join and the mux run beside the last cut probes, which fail
    // later: the cuts' checks come first, and neither file is left behind;
    // so too when the join fails at once.
    const std::string no_cut_probe = tool_unless("ffprobe-nocut", REAL_FFPROBE, "[ \"${last#cut_}\" != \"$last\" ]",
                                                 "sleep 2\necho \"cannot describe\" >&2\nexit 6");
    const std::string no_join = ffmpeg_unless("ffmpeg-nojoin", "[ \"$last\" = video.mp4 ]",
                                              "touch joined.mark\necho \"no join\" >&2\nexit 7");
    const fs::path seg = folder / "work" / "render" / "seg";
    for (const std::string& ffmpeg : {std::string(REAL_FFMPEG), no_join}) {
        write_config({}, ffmpeg, no_cut_probe);
        result = render();
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, fallback + "[ERROR] " + no_cut_probe + " が異常終了しました(exit code: 6)\ncannot describe\n" + closing);
        EXPECT_FALSE(fs::exists(seg / "video.mp4") || fs::exists(seg / "output.tmp.mp4"));
    }
    EXPECT_TRUE(fs::exists(seg / "joined.mark"));
    write_config({}, no_join);
    result = render();
    EXPECT_EQ(result.err, fallback + "[ERROR] " + no_join + " が異常終了しました(exit code: 7)\nno join\n" + closing);
    EXPECT_TRUE(unchanged());

    // A result in mono fails its check (the mux made to encode the sound
    // again, as one channel).
    const std::string mono = ffmpeg_unless(
        "ffmpeg-mono", "[ \"$last\" = output.tmp.mp4 ]",
        "n=$#; i=0; for a in \"$@\"; do i=$((i+1)); [ $i -lt $n ] && set -- \"$@\" \"$a\"; done; shift $n\n"
        "exec " + std::string(REAL_FFMPEG) + " \"$@\" -c:a aac -ac 1 output.tmp.mp4");
    write_config({}, mono);
    result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] 出力の検証に失敗しました\n音声が 2ch ではありません: present(1)\n" + closing);
    EXPECT_TRUE(fs::exists(folder / "work" / "render" / "seg" / "output.tmp.mp4"));
    EXPECT_TRUE(unchanged());

    // The result's probe and its sound decode run side by side and both
    // fail, the probe last: the probe's failure is the one reported; alone,
    // the decode's.
    const std::string no_probe = tool_unless("ffprobe-noresult", REAL_FFPROBE, "[ \"$last\" = output.tmp.mp4 ]",
                                             "sleep 1\necho \"cannot probe\" >&2\nexit 4");
    const std::string no_decode = ffmpeg_unless("ffmpeg-nodecode", "[ \"$last\" = - ]", "echo \"cannot decode\" >&2\nexit 5");
    write_config({}, no_decode, no_probe);
    result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] " + no_probe + " が異常終了しました(exit code: 4)\ncannot probe\n" + closing);
    write_config({}, no_decode);
    result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] " + no_decode + " が異常終了しました(exit code: 5)\ncannot decode\n" + closing);
    EXPECT_TRUE(unchanged());

    // The process killed outright in the middle of the encodes.
    const std::string killer = ffmpeg_unless("ffmpeg-kill", "[ \"$last\" = cut_0003.mp4 ]", "kill -9 $PPID\nexit 1");
    write_config({}, killer);
    result = render();
    EXPECT_EQ(result.exit_code, 128 + 9);
    EXPECT_TRUE(unchanged());
    EXPECT_FALSE(fs::exists(folder / "output.tmp.mp4"));

    // A work folder that is a link is refused before anything is removed.
    fs::remove_all(folder / "work");
    fs::create_directories(folder / "work");
    fs::create_directories(root / "elsewhere");
    write_file(root / "elsewhere" / "keep.txt", "kept");
    fs::create_directory_symlink(root / "elsewhere", folder / "work" / "render");
    write_config();
    result = render();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, fallback + "[ERROR] " + (fs::canonical(folder) / "work" / "render").string() +
                              " はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください\n" +
                              closing);
    EXPECT_EQ(read_file(root / "elsewhere" / "keep.txt"), "kept");
    EXPECT_TRUE(unchanged());
}

TEST_F(RenderProject, ASubtitleProblemStopsTheRunBeforeAnythingIsWritten)
{
    write_project("style = \"subtitle\"");
    // The second line is too long for three subtitle lines on this screen.
    Timeline timeline = render_project_timeline();
    const std::string text = "こんにちは、今日は海まで歩いて、それから山の上の小さな店でお茶を飲んでから帰りましょう";
    timeline.lines[1].text = text;
    write_built_project(folder, timeline, speech_like_wav(PROJECT_MS));
    write_file(folder / "output.mp4", "the previous video");
    fs::create_directories(folder / "work" / "render" / "seg");
    write_file(folder / "work" / "render" / "seg" / "earlier.txt", "left by an earlier run");

    const auto result = render();
    EXPECT_EQ(result.exit_code, 1);
    const std::string problem = "[WARN] S02-L001 太郎: 台詞が四行以上(";
    EXPECT_NE(result.err.find(problem), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("行)です。台詞を分割して台本を作り直してください: " + text +
                                     "\n[WARN] output.mp4 は作っていません(変更もしていません)\n"))
        << result.err;
    EXPECT_EQ(result.err.find("[ERROR]"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
    EXPECT_EQ(entry_names(folder / "work" / "render" / "seg"), std::set<std::string>{"earlier.txt"});
}

TEST_F(RenderProject, ALogThatCannotBeWrittenKeepsTheVerifiedVideoOut)
{
    write_project();
    write_file(folder / "output.mp4", "the previous video");
    // Every file the run makes stays below the limit; the log is past it.
    write_file(folder / "Process.log", std::string(20'000'000, 'x') + "\n");
    const auto result = run_process({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=$0 \"$@\"", "16000000", built::quorvane,
                                     "render", PROJECT_SCRIPT, "--config", "config.toml"},
                                    folder);
    EXPECT_EQ(result.exit_code, 2);
    // The failure, the closing line, then the stored write error again.
    const std::string log_error =
        "[ERROR] Process.log に書き込めません: " + os_message(std::errc::file_too_large) + "\n";
    EXPECT_EQ(result.err, "[WARN] S02-C03: 素材がありません。default_image を代わりに使います\n" + log_error +
                              "[ERROR] output.mp4 は変更していません\n" + log_error);
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
    EXPECT_TRUE(fs::exists(folder / "work" / "render" / "seg" / "output.tmp.mp4"));
    EXPECT_EQ(fs::file_size(folder / "Process.log"), 20'000'001u);

    // A Process.log that cannot be opened at all: one error line, no closing line.
    fs::remove(folder / "Process.log");
    fs::create_directory(folder / "Process.log");
    const auto unopened = render();
    EXPECT_EQ(unopened.exit_code, 2);
    EXPECT_TRUE(unopened.err.starts_with("[ERROR] ")) << unopened.err;
    EXPECT_EQ(std::count(unopened.err.begin(), unopened.err.end(), '\n'), 1) << unopened.err;
    EXPECT_EQ(read_file(folder / "output.mp4"), "the previous video");
}

} // namespace
} // namespace qrn::testing
