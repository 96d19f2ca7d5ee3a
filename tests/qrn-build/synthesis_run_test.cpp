#include "qrn-build/synthesis_run.hpp"

#include "platform/read_file.hpp"
#include "qrn-base/sha256.hpp"

#include "../support/collected_log.hpp"
#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

constexpr const char* STAMP = "20240131T235959";

std::string mono_wav()
{
    const auto bytes = test::wav_bytes({.data = test::int_samples({100, -100, 200, -200}, 2)});
    return {bytes.begin(), bytes.end()};
}

// An engine of the test: it answers as told and notes every call.
class FakeEngine final : public Engine {
public:
    FakeEngine(std::string name, std::shared_ptr<std::vector<std::string>> calls) : name_(std::move(name)), calls_(std::move(calls)) {}

    Result<void> ensure_ready() override
    {
        calls_->push_back(name_ + " ready");
        if (!ready) return fail(ErrorKind::Refused, name_ + ": サーバーに接続できません: refused");
        return {};
    }
    Result<void> synthesize(std::string_view text, const SynthRequest&, const fs::path& out) override
    {
        calls_->push_back(name_ + " " + std::string(text));
        if (before_each) before_each(text);
        if (const auto error = errors.find(std::string(text)); error != errors.end()) return fail(error->second);
        const auto reply = replies.find(std::string(text));
        if (reply == replies.end()) return fail(ErrorKind::External, name_ + ": synthesis 失敗: 500 Internal Server Error");
        write_file(out, reply->second);
        return {};
    }
    bool has_speaker(std::string_view) override { return true; }
    Result<void> validate_style(const SynthRequest& request) override
    {
        calls_->push_back(name_ + " style " + request.style);
        if (request.style == "ない") return fail("話者 'ずんだもん' にスタイル 'ない' はありません（使えるスタイル: ノーマル）");
        return {};
    }
    void release() override {}

    bool ready = true;
    std::map<std::string, std::string> replies; // text to the bytes written
    std::map<std::string, Error> errors;        // text to the failure instead
    std::function<void(std::string_view text)> before_each;
private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> calls_;
};

SynthSpec spec(std::string engine, std::string style = "ノーマル")
{
    SynthSpec s;
    s.engine = std::move(engine);
    s.speaker_name = "ずんだもん";
    s.style = std::move(style);
    return s;
}

class SynthesisRun : public ::testing::Test {
protected:
    SynthesisRun()
    {
        voicevox = std::make_shared<FakeEngine>("voicevox", calls);
        xtts = std::make_shared<FakeEngine>("xtts", calls);
        registry.register_engine("voicevox", voicevox);
        registry.register_engine("xtts", xtts);
    }

    // A line of the script, numbered S01-L{n}.
    void add_line(std::uint32_t n, std::string text, SynthSpec s)
    {
        auto& d = items.emplace_back(std::make_unique<item::Dialogue>());
        d->role = "役";
        d->text = std::move(text);
        d->id = LineId{1, n};
        d->synth = std::move(s);
    }

    SynthOutcome run(const SynthRunControl& control = {})
    {
        std::vector<IdLine> lines;
        for (const auto& d : items) lines.push_back({*d->id, d.get()});
        auto plan = plan_synthesis(lines, dir.path(), record, STAMP, true);
        EXPECT_TRUE(plan);
        for (const std::string& w : plan->warnings) log.warn(w);
        return run_synthesis(*plan, record, registry, dir.path(), log, control);
    }

    // The entries of synth.json as it lies in the folder now.
    std::size_t saved_entries() const
    {
        const auto saved = load_synth_record(dir.path());
        return saved ? saved->entries.size() : 0;
    }

    fs::path voice(const std::string& name) const { return dir / name; }
    fs::path backup(const std::string& name) const { return dir / "backup" / name; }

    TempDir dir;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeEngine> voicevox;
    std::shared_ptr<FakeEngine> xtts;
    EngineRegistry registry;
    std::vector<std::unique_ptr<item::Dialogue>> items;
    SynthRecord record;
    testing::CollectedLog log;
};

TEST_F(SynthesisRun, ReadinessInNameOrderThenEachJobInScriptOrderIntoTheRecord)
{
    add_line(1, "いち", spec("xtts", "default"));
    add_line(2, "に", spec("voicevox"));
    voicevox->replies["に"] = mono_wav();
    const auto stereo = test::wav_bytes({.channels = 2, .rate = 24000, .data = test::int_samples({1, 2, 3, 4}, 2)});
    xtts->replies["いち"] = std::string(stereo.begin(), stereo.end());
    const SynthOutcome outcome = run();
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready", "xtts ready", "xtts いち", "voicevox に"}));
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(outcome.synthesized, 2u);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_EQ(read_file(voice("S01_L002.wav")), mono_wav()); // kept as the engine wrote it
    EXPECT_NE(read_file(voice("S01_L001.wav")), xtts->replies["いち"]); // converted
    EXPECT_FALSE(fs::exists(voice("S01_L001.synth.tmp")));
    ASSERT_EQ(record.entries.size(), 2u);
    const SynthEntry& first = record.entries.at("S01-L001");
    EXPECT_EQ(first.engine, "xtts");
    EXPECT_EQ(first.text, "いち");
    EXPECT_EQ(first.params_hash, compute_params_hash(spec("xtts", "default")));
    EXPECT_EQ(first.file_sha256, sha256_hex(read_file(voice("S01_L001.wav"))));
    EXPECT_EQ(load_synth_record(dir.path()), record);
}

TEST_F(SynthesisRun, AnEngineThatIsNotReadyFailsItsJobsWithoutMovingTheirFiles)
{
    add_line(1, "いち", spec("voicevox"));
    add_line(2, "に", spec("xtts", "default"));
    add_line(3, "さん", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "hand-made");
    voicevox->ready = false;
    xtts->replies["に"] = mono_wav();
    const SynthOutcome outcome = run();
    EXPECT_THAT(log.lines, ElementsAre("[WARN] S01-L001: 合成記録にないファイルを退避して合成します(S01_L001.wav)",
                                       "[ERROR] 音声合成エンジン voicevox を使えません: voicevox: サーバーに接続できません: refused",
                                       "[ERROR] S01-L001: エンジン voicevox を使えないため合成できません",
                                       "[ERROR] S01-L003: エンジン voicevox を使えないため合成できません"));
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}, {1, 3}}));
    EXPECT_EQ(outcome.synthesized, 1u);
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "hand-made");
    EXPECT_FALSE(fs::exists(dir / "backup"));
    EXPECT_EQ(record.entries.size(), 1u);
}

TEST_F(SynthesisRun, ALineWhoseOwnStyleIsUnknownIsFailedAndKeepsItsFile)
{
    SynthSpec own = spec("voicevox", "ない");
    own.style_override = true;
    add_line(1, "いち", own);
    add_line(2, "に", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "hand-made");
    voicevox->replies["に"] = mono_wav();
    const SynthOutcome outcome = run();
    EXPECT_EQ(log.lines.back(), "[ERROR] S01-L001: style=ない を使えません: 話者 'ずんだもん' にスタイル 'ない' はありません（使えるスタイル: ノーマル）");
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}}));
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready", "voicevox style ない", "voicevox に"}));
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "hand-made");
}

// A failed engine call puts the old file back; no temporary stays and the
// record keeps the line's old entry.
TEST_F(SynthesisRun, AFailedSynthesisPutsTheOldFilesBack)
{
    add_line(1, "いち", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "old");
    write_file(voice("S01_L001.flac"), "other");
    record.entries["S01-L001"] = {"voicevox", "前の台詞", "x", sha256_hex("old")};
    const SynthRecord before = record;
    const SynthOutcome outcome = run();
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}}));
    EXPECT_EQ(log.lines.back(), "[ERROR] S01-L001: 合成に失敗しました: 退避していた S01_L001.flac を元の場所に戻しました: "
                                "退避していた S01_L001.wav を元の場所に戻しました: voicevox: synthesis 失敗: 500 Internal Server Error");
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "old");
    EXPECT_EQ(read_file(voice("S01_L001.flac")), "other");
    EXPECT_FALSE(fs::exists(voice("S01_L001.synth.tmp")));
    EXPECT_TRUE(testing::entry_names(dir / "backup").empty());
    EXPECT_EQ(record, before);
}

// A reply that would last more than an hour at 48 kHz fails its line as any
// failed job does; the line and the length are named.
TEST_F(SynthesisRun, AReplyPastTheHourFailsItsLineAndPutsTheOldFileBack)
{
    add_line(1, "いち", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "old");
    record.entries["S01-L001"] = {"voicevox", "前の台詞", "x", sha256_hex("old")};
    const SynthRecord before = record;
    // 3601 samples at 1 Hz.
    const auto slow = test::wav_bytes({.rate = 1, .data = test::int_samples(std::vector<std::int32_t>(3601, 100), 2)});
    voicevox->replies["いち"] = std::string(slow.begin(), slow.end());
    const SynthOutcome outcome = run();
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}}));
    EXPECT_EQ(outcome.synthesized, 0u);
    EXPECT_EQ(log.lines.back(), "[ERROR] S01-L001: 合成に失敗しました: 退避していた S01_L001.wav を元の場所に戻しました: "
                                "エンジンの出力が長すぎます(3601.00 秒、上限 1 時間)");
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "old");
    EXPECT_FALSE(fs::exists(voice("S01_L001.synth.tmp")));
    EXPECT_TRUE(testing::entry_names(dir / "backup").empty());
    EXPECT_EQ(record, before);
}

TEST_F(SynthesisRun, OutputThatIsNoWaveReplacesNothing)
{
    add_line(1, "いち", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "old");
    voicevox->replies["いち"] = "<html>busy</html>";
    run();
    EXPECT_THAT(log.lines.back(), ::testing::StartsWith("[ERROR] S01-L001: 合成に失敗しました: 退避していた S01_L001.wav を元の場所に戻しました: "
                                                        "エンジンの出力を WAV として読めません: "));
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "old");
    EXPECT_FALSE(fs::exists(voice("S01_L001.synth.tmp")));
    EXPECT_TRUE(record.entries.empty());
}

// Whatever holds the temporary's name before the engine is asked goes, the
// entry itself: a leftover file, a link or a second name of a file
// elsewhere (which keeps its bytes), a FIFO (never opened). A folder there
// cannot go and fails the job, its old file back in place.
TEST_F(SynthesisRun, WhateverHoldsTheTemporaryNameGivesWayOrFailsTheJob)
{
    enum class Planted { leftover, link, hard_link, fifo, folder };
    std::string not_made;
    for (const Planted planted : {Planted::leftover, Planted::link, Planted::hard_link, Planted::fifo, Planted::folder}) {
        const std::string at = "case " + std::to_string(static_cast<int>(planted));
        TempDir outside;
        write_file(outside / "victim.wav", "keep");
        const fs::path temp = voice("S01_L001.synth.tmp");
        fs::remove_all(temp);
        std::string why;
        switch (planted) {
        case Planted::leftover: write_file(temp, "half a reply"); break;
        case Planted::link: why = testing::make_link(outside / "victim.wav", temp); break;
        case Planted::hard_link: fs::create_hard_link(outside / "victim.wav", temp); break;
        case Planted::fifo: why = testing::make_fifo(temp); break;
        case Planted::folder: fs::create_directory(temp); break;
        }
        if (!why.empty()) {
            not_made += "; " + at + ": " + why;
            continue;
        }
        fs::remove_all(dir / "backup");
        items.clear();
        record = {};
        log.lines.clear();
        add_line(1, "いち", spec("voicevox"));
        write_file(voice("S01_L001.wav"), "old");
        voicevox->replies["いち"] = mono_wav();
        const SynthOutcome outcome = run();
        EXPECT_EQ(read_file(outside / "victim.wav"), "keep") << at;
        if (planted == Planted::folder) {
            EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}})) << at;
            EXPECT_EQ(log.lines.back(), "[ERROR] S01-L001: 合成に失敗しました: 退避していた S01_L001.wav を元の場所に戻しました: " +
                                            temp.string() + ": " + testing::folder_as_file_text())
                << at;
            EXPECT_EQ(read_file(voice("S01_L001.wav")), "old") << at;
        } else {
            EXPECT_TRUE(outcome.failed.empty()) << at << log.lines.back();
            EXPECT_EQ(read_file(voice("S01_L001.wav")), mono_wav()) << at;
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << at;
        }
    }
    // The other cases were checked; a failure among them is reported as such.
    if (!not_made.empty()) GTEST_SKIP() << "not every entry could be made here" << not_made;
}

// The second move finds its backup name taken after planning: the first
// file comes back, the second never moved, the backup there is untouched.
TEST_F(SynthesisRun, WhenTheSecondMoveFailsOnlyTheFirstIsPutBack)
{
    add_line(1, "いち", spec("voicevox"));
    write_file(voice("S01_L001.wav"), "old");
    write_file(voice("S01_L001.flac"), "other");
    voicevox->replies["いち"] = mono_wav();
    std::vector<IdLine> lines{{{1, 1}, items.front().get()}};
    auto plan = plan_synthesis(lines, dir.path(), record, STAMP, true);
    ASSERT_TRUE(plan);
    fs::create_directory(dir / "backup");
    write_file(plan->moves.at(1).to, "someone else's");
    const SynthOutcome outcome = run_synthesis(*plan, record, registry, dir.path(), log);
    EXPECT_EQ(outcome.failed.size(), 1u);
    EXPECT_EQ(log.lines.back(), "[ERROR] S01-L001: 合成に失敗しました: 退避していた S01_L001.wav を元の場所に戻しました: " +
                                    voice("S01_L001.flac").string() + " を " + plan->moves.at(1).to.string() +
                                    " へ退避できません: " + testing::existing_file_text());
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "old");
    EXPECT_EQ(read_file(voice("S01_L001.flac")), "other");
    EXPECT_EQ(read_file(plan->moves.at(1).to), "someone else's");
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready"}));
}

// A request that timed out fails the engine's other lines at once, with one
// warning; their files stay and other engines go on.
TEST_F(SynthesisRun, AnEngineThatTimedOutGetsNoFurtherJob)
{
    add_line(1, "いち", spec("voicevox"));
    add_line(2, "に", spec("xtts", "default"));
    add_line(3, "さん", spec("voicevox"));
    add_line(4, "よん", spec("voicevox"));
    write_file(voice("S01_L003.wav"), "hand-made");
    voicevox->errors.emplace("いち", Error(ErrorKind::Timeout, "voicevox の応答が時間内にありません"));
    voicevox->replies["さん"] = mono_wav();
    xtts->replies["に"] = mono_wav();
    const SynthOutcome outcome = run();
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready", "xtts ready", "voicevox いち", "xtts に"}));
    EXPECT_THAT(log.lines, ElementsAre("[WARN] S01-L003: 合成記録にないファイルを退避して合成します(S01_L003.wav)",
                                       "[ERROR] S01-L001: 合成に失敗しました: voicevox の応答が時間内にありません",
                                       "[WARN] 音声合成エンジン voicevox が時間内に応答しなかったため、このエンジンの残り 2 行は合成しません"));
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 1}, {1, 3}, {1, 4}}));
    EXPECT_EQ(outcome.synthesized, 1u);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_EQ(read_file(voice("S01_L003.wav")), "hand-made");
    EXPECT_FALSE(fs::exists(dir / "backup"));
}

// A stop request during a job: the job is put back as a failed one, no
// other starts, and the record of the finished jobs is saved.
TEST_F(SynthesisRun, AStopPutsTheJobInFlightBackAndSavesWhatWasDone)
{
    add_line(1, "いち", spec("voicevox"));
    add_line(2, "に", spec("voicevox"));
    add_line(3, "さん", spec("xtts", "default"));
    write_file(voice("S01_L002.wav"), "old");
    voicevox->replies["いち"] = mono_wav();
    xtts->replies["さん"] = mono_wav();
    std::stop_source stop;
    voicevox->before_each = [&](std::string_view text) {
        if (text == "に") stop.request_stop();
    };
    voicevox->errors.emplace("に", Error(ErrorKind::Cancelled, "中断の指示を受けました"));
    SynthRunControl control;
    control.stop = stop.get_token();
    const SynthOutcome outcome = run(control);
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready", "xtts ready", "voicevox いち", "voicevox に"}));
    EXPECT_EQ(log.lines.back(),
              "[ERROR] S01-L002: 合成に失敗しました: 退避していた S01_L002.wav を元の場所に戻しました: 中断の指示を受けました");
    EXPECT_EQ(outcome.failed, (std::set<LineId>{{1, 2}, {1, 3}}));
    EXPECT_EQ(read_file(voice("S01_L002.wav")), "old");
    EXPECT_FALSE(fs::exists(voice("S01_L002.synth.tmp")));
    EXPECT_TRUE(testing::entry_names(dir / "backup").empty());
    const auto saved = load_synth_record(dir.path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->entries.size(), 1u);
    EXPECT_TRUE(saved->entries.contains("S01-L001"));
}

// Saved after a job once the interval has passed since the last save: a run
// killed outright loses at most that much of its work, and a run of many
// short jobs does not write the record after each.
TEST_F(SynthesisRun, TheRecordIsSavedEveryFewSecondsWhileTheJobsRun)
{
    std::chrono::steady_clock::time_point now{};
    SynthRunControl control;
    control.save_interval = std::chrono::seconds(3);
    control.clock = [&] { return now; };
    std::vector<std::size_t> saved_before_each;
    voicevox->before_each = [&](std::string_view) {
        saved_before_each.push_back(saved_entries());
        now += std::chrono::seconds(2); // each job takes two seconds
    };
    for (std::uint32_t n = 1; n <= 5; ++n) {
        add_line(n, "台詞" + std::to_string(n), spec("voicevox"));
        voicevox->replies["台詞" + std::to_string(n)] = mono_wav();
    }
    const SynthOutcome outcome = run(control);
    EXPECT_EQ(outcome.synthesized, 5u);
    EXPECT_EQ(saved_before_each, (std::vector<std::size_t>{0, 0, 2, 2, 4}));
    EXPECT_EQ(saved_entries(), 5u);
}

TEST_F(SynthesisRun, UpToDateLinesGiveWayFirstAndAFailedSaveIsAWarning)
{
    add_line(1, "いち", spec("voicevox"));
    add_line(2, "に", spec("voicevox"));
    write_file(voice("S01_L001.wav"), mono_wav());
    write_file(voice("S01_L001.flac"), "other");
    record.entries["S01-L001"] = {"voicevox", "いち", compute_params_hash(spec("voicevox")), sha256_hex(mono_wav())};
    voicevox->ready = false;
    fs::create_directory(voice("synth.json"));
    const SynthOutcome outcome = run();
    EXPECT_EQ(outcome.matched, 1u);
    EXPECT_EQ(read_file(backup(std::string("S01_L001.") + STAMP + ".flac")), "other");
    EXPECT_THAT(log.lines.back(), ::testing::StartsWith("[WARN] 合成記録を保存できません: "));
    EXPECT_EQ(read_file(voice("S01_L001.wav")), mono_wav());
}

} // namespace
} // namespace qrn
