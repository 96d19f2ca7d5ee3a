// Builds whose script has synthesised roles, against test engine servers
// that the tests start themselves (or that the build starts from exe_path).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "../platform/child_support.hpp"
#include "../qrn-engines/engine_test_support.hpp"
#include "build_support.hpp"
#include "synth_support.hpp"
#include "platform/process_group.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-build/synth_record.hpp"
#include "qrn-config/config_load.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::vector<std::string> audio_query_texts(const TestServer& server)
{
    std::vector<std::string> texts;
    for (const auto& request : server.requests())
        if (request["path"] == "/audio_query") texts.push_back(request["query"]);
    return texts;
}

std::string percent_encoded(std::string_view text)
{
    std::string out;
    for (const char c : text) out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    return out;
}

// The names in voices/backup/ with the time stamp taken out.
std::set<std::string> backups(const TempDir& folder)
{
    std::set<std::string> names;
    if (!fs::exists(folder / "voices" / "backup")) return names;
    for (std::string name : entry_names(folder / "voices" / "backup")) {
        // ".YYYYMMDDThhmmss." after the stem.
        const auto dot = name.find('.');
        const std::string_view stamp = std::string_view(name).substr(dot + 1, 16);
        const bool stamped = stamp.size() == 16 && stamp[8] == 'T' && stamp[15] == '.' &&
                             std::all_of(stamp.begin(), stamp.begin() + 8, ::isdigit) &&
                             std::all_of(stamp.begin() + 9, stamp.begin() + 15, ::isdigit);
        names.insert(stamped ? name.replace(dot + 1, 15, "STAMP") : name);
    }
    return names;
}

fs::path backup_of(const TempDir& folder, const std::string& stem)
{
    for (const auto& entry : fs::directory_iterator(folder / "voices" / "backup"))
        if (entry.path().filename().string().starts_with(stem + ".")) return entry.path();
    return {};
}

class SynthBuild : public ::testing::Test {
protected:
    SynthBuild()
    {
        write_file(folder / "台本.txt", SYNTH_SCRIPT);
        fs::create_directory(folder / "voices");
        write_file(folder / "voices" / "S01_L001.wav", tone_take(0.8, 220.0));
    }

    void use_servers(std::vector<std::string> voicevox_args = {}, std::vector<std::string> xtts_args = {})
    {
        voicevox = std::make_unique<TestServer>(folder, std::move(voicevox_args), "voicevox");
        xtts_args.insert(xtts_args.begin(), {"--protocol", "xtts", "--wav", "s16_stereo_24k"});
        xtts = std::make_unique<TestServer>(folder, std::move(xtts_args), "xtts");
        write_file(folder / "quorvane.toml", config_text(url_line(voicevox->url()), url_line(xtts->url())));
    }

    ProcessResult run() { return build(folder, {"--config", "quorvane.toml"}); }

    TempDir folder;
    PrivateRuntime runtime{folder};
    std::unique_ptr<TestServer> voicevox;
    std::unique_ptr<TestServer> xtts;
};

TEST_F(SynthBuild, SynthesisesOnceThenUsesTheRecordedFiles)
{
    use_servers();
    const auto first = run();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_THAT(first.out, HasSubstr("エンジン voicevox: 接続先 " + voicevox->url() +
                                     "、実行ファイルは見つかりません(起動済みのエンジンへの接続だけ試みます)\n"
                                     "エンジン xtts: 接続先 " + xtts->url() + "、実行ファイルは見つかりません"));
    EXPECT_THAT(first.out, HasSubstr("音声合成: 合成 3 行、合成記録と一致 0 行、失敗 0 行\n"));
    EXPECT_EQ(synthesis_requests(*voicevox), 2u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
    // The engines' own lines follow the step's lines in the log.
    const std::string log = read_file(folder / "Process.log");
    EXPECT_LT(log.find("エンジン xtts: 接続先"), log.find("[INFO] [voicevox] 接続確認 OK"));
    EXPECT_LT(log.find("[INFO] [voicevox] 接続確認 OK"), log.find("音声合成: 合成 3 行"));
    const auto record = load_synth_record(folder / "voices");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entries.size(), 3u);
    EXPECT_EQ(record->entries.at("S01-L003").engine, "xtts");
    // The XTTS server's stereo 24 kHz reply became mono 48 kHz float.
    const SoundFacts converted = sound_facts(folder / "voices" / "S01_L003.wav");
    EXPECT_EQ(converted.channels, 1);
    EXPECT_EQ(converted.rate, 48000);
    EXPECT_EQ(converted.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const auto outputs = build_outputs(folder);
    const std::string voices_before = read_file(folder / "voices" / "synth.json");
    const auto second = run();
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("音声合成: 合成記録と一致 3 行(合成なし)\n"));
    EXPECT_THAT(second.out, ::testing::Not(HasSubstr("エンジン voicevox")));
    EXPECT_EQ(synthesis_requests(*voicevox), 2u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
    EXPECT_EQ(build_outputs(folder), outputs);
    EXPECT_EQ(read_file(folder / "voices" / "synth.json"), voices_before);
    EXPECT_TRUE(backups(folder).empty());
}

TEST_F(SynthBuild, AChangedLineOrRoleIsSynthesisedAgainAndItsOldFileKept)
{
    use_servers();
    ASSERT_EQ(run().exit_code, 0);
    const std::string old_l004 = read_file(folder / "voices" / "S01_L004.wav");
    write_file(folder / "台本.txt", replaced(SYNTH_SCRIPT, "四行目です。", "四行目を変えました。"));
    const auto changed_text = run();
    EXPECT_EQ(changed_text.exit_code, 1);
    EXPECT_EQ(changed_text.err, "[WARN] S01-L004: 台詞またはパラメータが変わったため、S01_L004.wav を退避して再合成します\n");
    EXPECT_EQ(synthesis_requests(*voicevox), 3u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
    EXPECT_THAT(audio_query_texts(*voicevox).back(), HasSubstr("text=" + percent_encoded("四行目を変えました。") + "&"));
    EXPECT_EQ(backups(folder), (std::set<std::string>{"S01_L004.STAMP.wav"}));
    EXPECT_EQ(read_file(backup_of(folder, "S01_L004")), old_l004);

    write_file(folder / "台本.txt",
               replaced(replaced(SYNTH_SCRIPT, "四行目です。", "四行目を変えました。"), "speedScale=1.1", "speedScale=1.2"));
    const auto changed_role = run();
    EXPECT_EQ(changed_role.exit_code, 1);
    EXPECT_EQ(changed_role.err, "[WARN] S01-L002: 台詞またはパラメータが変わったため、S01_L002.wav を退避して再合成します\n"
                                "[WARN] S01-L004: 台詞またはパラメータが変わったため、S01_L004.wav を退避して再合成します\n");
    EXPECT_EQ(synthesis_requests(*voicevox), 5u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
    // Both old files of S01-L004 are kept, whether or not the two runs had the same stamp.
    EXPECT_EQ(entry_names(folder / "voices" / "backup").size(), 3u);
    EXPECT_TRUE(backups(folder).contains("S01_L002.STAMP.wav"));
}

TEST_F(SynthBuild, AHandPlacedFileIsMovedAsideNeverDeleted)
{
    use_servers();
    write_file(folder / "voices" / "S01_L003.wav", "placed by hand");
    write_file(folder / "voices" / "S01_L002.WAV", "another name");
    const auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "[WARN] S01-L002: 同じ台詞の別の名前のファイルを退避して合成します(S01_L002.WAV)\n"
                          "[WARN] S01-L003: 合成記録にないファイルを退避して合成します(S01_L003.wav)\n");
    EXPECT_EQ(backups(folder), (std::set<std::string>{"S01_L002.STAMP.WAV", "S01_L003.STAMP.wav"}));
    EXPECT_EQ(read_file(backup_of(folder, "S01_L003")), "placed by hand");
    EXPECT_EQ(read_file(backup_of(folder, "S01_L002")), "another name");
    EXPECT_FALSE(fs::exists(folder / "voices" / "S01_L002.WAV"));
    EXPECT_NE(read_file(folder / "voices" / "S01_L003.wav"), "placed by hand");
}

// voices/S01_L002.synth.tmp is the build's own temporary name. Whatever
// holds it when the build comes (a FIFO, a second name of a file elsewhere,
// a link, the half reply of a killed build) gives way: the build ends by
// itself, the file elsewhere keeps its bytes, and the reply becomes the take.
TEST_F(SynthBuild, WhateverHoldsTheTemporaryNameGivesWayWithoutWaiting)
{
    use_servers();
    TempDir elsewhere;
    const fs::path victim = elsewhere / "victim.wav";
    const fs::path temp = folder / "voices" / "S01_L002.synth.tmp";
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
        {"second name", [&] { fs::create_hard_link(victim, temp); }},
        {"link", [&] { fs::create_symlink(victim, temp); }},
        {"half reply", [&] { write_file(temp, "RIFF"); }},
    };
    for (const auto& c : cases) {
        write_file(victim, "mine");
        fs::remove(folder / "voices" / "S01_L002.wav");
        c.plant();
        const auto result = build_at_most(folder, {"--config", "quorvane.toml"});
        ASSERT_FALSE(result.timed_out) << c.name;
        EXPECT_EQ(result.exit_code, 0) << c.name << result.err;
        EXPECT_EQ(read_file(victim), "mine") << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << c.name;
        const auto record = load_synth_record(folder / "voices");
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->entries.at("S01-L002").file_sha256, sha256_hex(read_file(folder / "voices" / "S01_L002.wav")))
            << c.name;
    }
}

// A synth.json that is a link is not read, so the lines are synthesised once
// more (their files kept in backup/); the save puts the record's own file in
// its place, and the next build finds every line up to date.
TEST_F(SynthBuild, ALinkedRecordIsReplacedOnceAndTheNextBuildIsUpToDate)
{
    use_servers();
    ASSERT_EQ(run().exit_code, 0);
    TempDir elsewhere;
    fs::rename(folder / "voices" / "synth.json", elsewhere / "synth.json");
    const std::string kept = read_file(elsewhere / "synth.json");
    fs::create_symlink(elsewhere / "synth.json", folder / "voices" / "synth.json");

    const auto relinked = run();
    EXPECT_EQ(relinked.exit_code, 1);
    EXPECT_THAT(relinked.err, HasSubstr("[WARN] 合成記録を破棄して作り直します(合成役の既存ファイルは退避して再合成されます): "));
    EXPECT_THAT(relinked.err, ::testing::Not(HasSubstr("合成記録を保存できません")));
    EXPECT_FALSE(fs::is_symlink(folder / "voices" / "synth.json"));
    EXPECT_EQ(read_file(elsewhere / "synth.json"), kept);
    EXPECT_EQ(synthesis_requests(*voicevox), 4u);
    const auto kept_aside = backups(folder);
    EXPECT_EQ(kept_aside.size(), 3u);

    const auto again = run();
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("音声合成: 合成記録と一致 3 行(合成なし)\n"));
    EXPECT_EQ(synthesis_requests(*voicevox), 4u);
    EXPECT_EQ(backups(folder), kept_aside);
}

// No record can ever be saved over a folder: the build stops before it
// moves or synthesises anything. Once the folder is gone the next build
// synthesises the lines, and the one after finds them up to date.
TEST_F(SynthBuild, ARecordFolderStopsTheBuildUntilItIsGone)
{
    use_servers();
    fs::create_directories(folder / "voices" / "synth.json" / "inside");
    const auto refused = run();
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "[ERROR] ./voices/synth.json を読めません: " + os_message(std::errc::is_a_directory) + "\n");
    EXPECT_TRUE(voicevox->requests().empty());
    EXPECT_TRUE(xtts->requests().empty());
    EXPECT_FALSE(fs::exists(folder / "voices" / "backup"));
    EXPECT_FALSE(fs::exists(folder / "full_dialogue.wav"));

    fs::remove_all(folder / "voices" / "synth.json");
    const auto recovered = run();
    EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
    const auto again = run();
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("音声合成: 合成記録と一致 3 行(合成なし)\n"));
    EXPECT_EQ(synthesis_requests(*voicevox), 2u);
}

TEST_F(SynthBuild, ALineTheEngineFailsKeepsItsFilesAndBecomesAPlaceholder)
{
    use_servers({"--fail-text", "四行目です。"});
    write_file(folder / "voices" / "S01_L004.wav", "placed by hand");
    const auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "[WARN] S01-L004: 合成記録にないファイルを退避して合成します(S01_L004.wav)\n"
              "[ERROR] S01-L004: 合成に失敗しました: 退避していた S01_L004.wav を元の場所に戻しました: "
              "voicevox: audio_query 失敗: 500 Internal Server Error\n"
              "[WARN] S01-L004: 合成に失敗したため、既存のファイルを使いません: S01_L004.wav\n"
              "[WARN] S01-L004: 不足(no_file)。仮の無音を置きます: 収録ファイルがありません\n");
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 2 行、合成記録と一致 0 行、失敗 1 行\n"));
    EXPECT_THAT(result.out, HasSubstr("台詞 4 行(不足 1 行)を出力しました: .\n"));
    EXPECT_EQ(read_file(folder / "voices" / "S01_L004.wav"), "placed by hand");
    EXPECT_FALSE(fs::exists(folder / "voices" / "S01_L004.synth.tmp"));
    EXPECT_TRUE(backups(folder).empty());
    const auto record = load_synth_record(folder / "voices");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->entries.contains("S01-L004"));
    EXPECT_TRUE(fs::exists(folder / "full_dialogue.wav"));
}

TEST_F(SynthBuild, AnEngineNobodyAnswersFailsItsLinesAndTouchesNoFile)
{
    const std::string nobody = loopback_url(free_port());
    use_servers();
    write_file(folder / "quorvane.toml", config_text(url_line(nobody), url_line(xtts->url())));
    write_file(folder / "voices" / "S01_L002.wav", tone_take(0.8, 300.0));
    const auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("[ERROR] 音声合成エンジン voicevox を使えません: voicevox: "));
    EXPECT_THAT(result.err, HasSubstr("[ERROR] S01-L002: エンジン voicevox を使えないため合成できません\n"
                                      "[ERROR] S01-L004: エンジン voicevox を使えないため合成できません\n"));
    EXPECT_THAT(result.err, HasSubstr("[WARN] S01-L002: 合成に失敗したため、既存のファイルを使いません: S01_L002.wav\n"));
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 1 行、合成記録と一致 0 行、失敗 2 行\n"));
    EXPECT_TRUE(fs::exists(folder / "voices" / "S01_L002.wav"));
    EXPECT_TRUE(backups(folder).empty());
}

// Without --voice-dir the voice folder is made for the first synthesis; a
// --voice-dir that names nothing stops the build before any engine is asked.
TEST_F(SynthBuild, TheVoiceFolderIsMadeOnlyWhenItIsTheDefaultOne)
{
    use_servers();
    const auto elsewhere = build(folder, {"--config", "quorvane.toml", "--voice-dir", "声"});
    EXPECT_EQ(elsewhere.exit_code, 2);
    EXPECT_THAT(elsewhere.err, HasSubstr("収録フォルダがありません: 声\n"));
    EXPECT_FALSE(fs::exists(folder / "声"));
    EXPECT_TRUE(voicevox->requests().empty());

    fs::remove_all(folder / "voices");
    const auto made = run();
    EXPECT_EQ(made.exit_code, 1) << made.err;
    const auto created = made.out.find("収録フォルダを作りました: ");
    ASSERT_NE(created, std::string::npos) << made.out;
    EXPECT_LT(created, made.out.find("エンジン voicevox: "));
    EXPECT_EQ(made.err, "[WARN] S01-L001: 不足(no_file)。仮の無音を置きます: 収録ファイルがありません\n");
    EXPECT_TRUE(fs::exists(folder / "voices" / "S01_L002.wav"));
    EXPECT_TRUE(fs::exists(folder / "voices" / "synth.json"));
}

TEST_F(SynthBuild, AnEngineStartedFromExePathEndsWithItsGrandchildAfterTheBuild)
{
    const int port = free_port();
    use_servers();
    std::string table = url_line(loopback_url(port)) + "exe_path = \"" + engine_server_path + "\"\r\nargs = [\"--port\", \"" +
                        std::to_string(port) + "\", \"--launch-log\", \"" + (folder / "launches").string() +
                        "\", \"--grandchild-pid-file\", \"" + (folder / "grandchild").string() +
                        "\", \"--max-lifetime-s\", \"60\"]\r\nstartup_timeout_s = 20\r\n";
    write_file(folder / "quorvane.toml", config_text(table, url_line(xtts->url())));
    const auto result = run();
    const std::string launched = read_file(folder / "launches");
    const std::string grandchild = read_file(folder / "grandchild");
    ASSERT_FALSE(launched.empty()) << result.err;
    ASSERT_FALSE(grandchild.empty());
    const long engine_pid = std::stol(launched);
    const long grandchild_pid = std::stol(grandchild);
    const bool engine_ended = ends_soon(engine_pid);
    const bool grandchild_ended = ends_soon(grandchild_pid);
    if (!engine_ended) (void)platform::kill_group(static_cast<platform::ProcessId>(engine_pid));
    if (!grandchild_ended) (void)platform::kill_group(static_cast<platform::ProcessId>(grandchild_pid));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("エンジン voicevox: 接続先 " + loopback_url(port) + "、実行ファイル " + engine_server_path));
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 3 行、合成記録と一致 0 行、失敗 0 行\n"));
    EXPECT_TRUE(engine_ended);
    EXPECT_TRUE(grandchild_ended);
}

// An engine that hangs costs the build one request time-out, not one per
// line: its other lines fail at once with one warning.
TEST_F(SynthBuild, AnEngineThatHangsCostsOneTimeOutNotOnePerLine)
{
    use_servers({"--hang", "/synthesis"});
    write_file(folder / "quorvane.toml", replaced(config_text(url_line(voicevox->url()), url_line(xtts->url())),
                                                  "request_timeout_s = 180\r\n", "request_timeout_s = 5\r\n"));
    const auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("[ERROR] S01-L002: 合成に失敗しました: " + voicevox->url() +
                                      "/synthesis の応答が時間内にありません: "));
    EXPECT_THAT(result.err,
                HasSubstr("[WARN] 音声合成エンジン voicevox が時間内に応答しなかったため、このエンジンの残り 1 行は合成しません\n"));
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 1 行、合成記録と一致 0 行、失敗 2 行\n"));
    EXPECT_EQ(synthesis_requests(*voicevox), 1u);
    EXPECT_EQ(synthesis_requests(*xtts), 1u);
}

// A reply far larger than any engine sends fails that engine, not the build.
TEST_F(SynthBuild, AnOversizedSpeakersReplyFailsItsEngineNotTheBuild)
{
    use_servers({"--pad", "/speakers=17000000"});
    const auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("[ERROR] 音声合成エンジン voicevox を使えません: " + voicevox->url() +
                                      "/speakers の応答が大きすぎます: 上限の 16777216 バイトを超えました\n"));
    EXPECT_THAT(result.out, HasSubstr("音声合成: 合成 1 行、合成記録と一致 0 行、失敗 2 行\n"));
    EXPECT_TRUE(fs::exists(folder / "full_dialogue.wav"));
}

// Waits up to a minute for the engine's request log to show the synthesis
// of `text`.
bool engine_was_asked_for(const fs::path& request_log, const std::string& text)
{
    const std::string wanted = "text=" + percent_encoded(text) + "&";
    for (int waited = 0; waited < 6000; ++waited) {
        if (fs::exists(request_log))
            for (const auto& request : read_request_log(request_log))
                if (request["path"] == "/audio_query" && request["query"].get<std::string>().starts_with(wanted))
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An interrupt or a termination while a line is being synthesised: the
// line's old file is put back, the finished lines are recorded, nothing
// temporary stays, the engine that the build started is ended, and the
// build ends by the signal without building the rest.
class InterruptedSynthesis : public SynthBuild, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedSynthesis, PutsTheLineInFlightBackAndRecordsTheFinishedOnes)
{
    const int signal = GetParam();
    const int port = free_port();
    use_servers();
    const fs::path engine_log = folder / "started_engine.log";
    const std::string table = url_line(loopback_url(port)) + "exe_path = \"" + engine_server_path +
                              "\"\r\nargs = [\"--port\", \"" + std::to_string(port) + "\", \"--launch-log\", \"" +
                              (folder / "launches").string() + "\", \"--grandchild-pid-file\", \"" +
                              (folder / "grandchild").string() + "\", \"--log\", \"" + engine_log.string() +
                              "\", \"--hang-text\", \"四行目です。\", \"--max-lifetime-s\", \"60\"]\r\nstartup_timeout_s = 20\r\n";
    write_file(folder / "quorvane.toml", config_text(table, url_line(xtts->url())));
    write_file(folder / "voices" / "S01_L004.wav", "placed by hand");

    Process build(quorvane_argv({"build", "台本.txt", "--config", "quorvane.toml"}), folder.path());
    const bool asked = engine_was_asked_for(engine_log, "四行目です。");
    ::kill(build.pid(), signal);
    const ProcessResult result = build.wait();
    ASSERT_TRUE(asked) << result.err;
    const long engine_pid = std::stol(read_file(folder / "launches"));
    const long grandchild_pid = std::stol(read_file(folder / "grandchild"));
    const bool engine_ended = ends_soon(engine_pid);
    const bool grandchild_ended = ends_soon(grandchild_pid);
    if (!engine_ended) (void)platform::kill_group(static_cast<platform::ProcessId>(engine_pid));

    EXPECT_EQ(result.exit_code, 128 + signal);
    EXPECT_THAT(result.err, HasSubstr("[ERROR] S01-L004: 合成に失敗しました: 退避していた S01_L004.wav を元の場所に戻しました: "));
    EXPECT_THAT(result.err, ::testing::EndsWith("[ERROR] 中断の指示を受けたため、音声合成の途中でビルドを止めました\n"));
    EXPECT_EQ(read_file(folder / "voices" / "S01_L004.wav"), "placed by hand");
    EXPECT_TRUE(backups(folder).empty());
    EXPECT_FALSE(fs::exists(folder / "voices" / "S01_L004.synth.tmp"));
    const auto record = load_synth_record(folder / "voices");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entries.size(), 2u);
    EXPECT_TRUE(record->entries.contains("S01-L002"));
    EXPECT_TRUE(record->entries.contains("S01-L003"));
    EXPECT_FALSE(fs::exists(folder / "full_dialogue.wav"));
    EXPECT_TRUE(engine_ended);
    EXPECT_TRUE(grandchild_ended);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSynthesis, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// Two script folders that share one voice folder: while one synthesises,
// the other stops at once; afterwards it finds the first one's lines in
// the record and adds its own.
TEST_F(SynthBuild, TwoScriptFoldersSharingAVoiceFolderTakeTurns)
{
    use_servers({"--hang-text", "四行目です。"});
    TempDir shared;
    TempDir other;
    write_file(other / "台本.txt", "@cast\nずんだ:ずんだもん:ノーマル,voicevox\n\n@scene 部屋\n@script\n"
                                   "#paragraph[S02] つぎ\n[S02-L001] ずんだ: 別の台本です。\n");
    write_file(other / "quorvane.toml", read_file(folder / "quorvane.toml"));
    const std::vector<std::string> shared_voices{"--config", "quorvane.toml", "--voice-dir", shared.path().string()};
    write_file(shared / "S01_L001.wav", tone_take(0.8, 220.0));

    std::vector<std::string> first_args{"build", "台本.txt"};
    first_args.insert(first_args.end(), shared_voices.begin(), shared_voices.end());
    Process first(quorvane_argv(first_args), folder.path());
    const bool asked = engine_was_asked_for(voicevox->log_path(), "四行目です。");
    const auto refused = asked ? build(other, shared_voices) : ProcessResult{};
    ::kill(first.pid(), SIGTERM);
    const ProcessResult first_result = first.wait();
    ASSERT_TRUE(asked) << first_result.err;

    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_THAT(refused.err, HasSubstr("[ERROR] 別の quorvane がこの収録フォルダで音声合成中です(終わってからもう一度実行してください): " +
                                       shared.path().string() + "\n"));
    EXPECT_FALSE(fs::exists(shared / "S02_L001.wav"));
    const auto after_first = load_synth_record(shared.path());
    ASSERT_TRUE(after_first);
    EXPECT_EQ(after_first->entries.size(), 2u);

    const auto second = build(other, shared_voices);
    EXPECT_EQ(second.exit_code, 1) << second.err;
    const auto record = load_synth_record(shared.path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entries.size(), 3u);
    EXPECT_TRUE(record->entries.contains("S01-L002"));
    EXPECT_TRUE(record->entries.contains("S02-L001"));
}

} // namespace
} // namespace qrn::testing
