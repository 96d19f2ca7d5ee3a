// `quorvane.exe build` of a script whose roles are synthesised, against the
// test engine server: one the test runs itself on a loopback port, and one
// that the program starts from exe_path and must end, with the process the
// engine started, through the engine's Job Object once it is done.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../../platform/windows/job_support.hpp"
#include "../sounds.hpp"
#include "../synth_support.hpp"
#include "demo_project.hpp"
#include "qrn-build/synth_record.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A Windows path in the configuration: a literal string, backslashes as they are.
std::string literal(const fs::path& path) { return "'" + platform::path_utf8_bytes(path) + "'"; }

// A script folder whose name is Japanese with a space, a take for its
// first line, the other three synthesised.
class WindowsSynthBuild : public ::testing::Test {
protected:
    WindowsSynthBuild()
    {
        fs::create_directories(folder / "voices");
        write_file(folder / platform::utf8_to_path("台本.txt"), SYNTH_SCRIPT);
        write_file(folder / "voices" / "S01_L001.wav", tone_take(0.8, 220.0));
        xtts = std::make_unique<TestServer>(root, std::vector<std::string>{"--protocol", "xtts", "--wav", "s16_stereo_24k"},
                                            "xtts");
    }

    ProgramRun build() { return quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder); }

    TempDir root;
    PrivateRuntime runtime{root};
    fs::path folder = root / "合成 台本";
    std::unique_ptr<TestServer> xtts;
};

TEST_F(WindowsSynthBuild, AnEngineThatRunsIsReachedOnTheLoopbackAndAskedOnce)
{
    const TestServer voicevox(root, {}, "voicevox");
    write_file(folder / "quorvane.toml", config_text(url_line(voicevox.url()), url_line(xtts->url())));
    const ProgramRun first = build();
    ASSERT_EQ(first.exit_code, 0u) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_THAT(first.out, HasSubstr("エンジン voicevox: 接続先 " + voicevox.url() +
                                     "、実行ファイルは見つかりません(起動済みのエンジンへの接続だけ試みます)\n"));
    EXPECT_THAT(first.out, HasSubstr("音声合成: 合成 3 行、合成記録と一致 0 行、失敗 0 行\n"));
    EXPECT_TRUE(first.out.ends_with("台詞 4 行(不足 0 行)を出力しました: .\n")) << first.out;
    EXPECT_EQ(synthesis_requests(voicevox), 2u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
    const auto record = load_synth_record(folder / "voices");
    ASSERT_TRUE(record) << record.error().to_string();
    EXPECT_EQ(record->entries.size(), 3u);
    // The XTTS server's stereo 24 kHz reply became mono 48 kHz float.
    const SoundFacts converted = sound_facts(folder / "voices" / "S01_L003.wav");
    EXPECT_EQ(converted.channels, 1);
    EXPECT_EQ(converted.rate, 48000);
    EXPECT_EQ(converted.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    check_build_wavs(folder);

    const ProgramRun second = build();
    EXPECT_EQ(second.exit_code, 0u) << second.err;
    EXPECT_THAT(second.out, HasSubstr("音声合成: 合成記録と一致 3 行(合成なし)\n"));
    EXPECT_EQ(synthesis_requests(voicevox), 2u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
}

// The engine started from exe_path lives in the engine's Job Object, which
// the program holds; when the program is gone, the job ends the engine and
// the grandchild it started.
TEST_F(WindowsSynthBuild, AnEngineStartedFromExePathEndsWithItsGrandchildAfterTheBuild)
{
    const int port = free_port();
    const fs::path launches = root / "起動 記録";
    const fs::path grandchild = root / "孫 pid";
    const fs::path server = platform::utf8_to_path(engine_server_path).make_preferred();
    const std::string table = fmt::format(
        "{}exe_path = {}\r\nargs = [\"--port\", \"{}\", \"--launch-log\", {}, \"--grandchild-pid-file\", {}, "
        "\"--max-lifetime-s\", \"120\"]\r\nstartup_timeout_s = 60\r\n",
        url_line(loopback_url(port)), literal(server), port, literal(launches), literal(grandchild));
    write_file(folder / "quorvane.toml", config_text(table, url_line(xtts->url())));

    const ProgramRun result = build();
    const std::string launched = read_file(launches);
    const std::string grandchild_id = read_file(grandchild);
    ASSERT_FALSE(launched.empty()) << result.out << result.err;
    ASSERT_FALSE(grandchild_id.empty());
    const auto engine_pid = static_cast<DWORD>(std::stoul(launched));
    const auto grandchild_pid = static_cast<DWORD>(std::stoul(grandchild_id));
    const bool engine_ended = ends_soon(engine_pid);
    const bool grandchild_ended = ends_soon(grandchild_pid);
    if (!engine_ended) end_process(engine_pid);
    if (!grandchild_ended) end_process(grandchild_pid);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, HasSubstr("エンジン voicevox: 接続先 " + loopback_url(port) + "、実行ファイル " +
                                      platform::path_utf8_bytes(server)));
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 3 行、合成記録と一致 0 行、失敗 0 行\n"));
    EXPECT_TRUE(engine_ended);
    EXPECT_TRUE(grandchild_ended);
}

} // namespace
} // namespace qrn::testing
