#include "qrn-build/synthesis_run.hpp"

#include "platform/read_file.hpp"
#include "qrn-base/sha256.hpp"

#include "../support/collected_log.hpp"
#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <sys/stat.h>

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

    SynthOutcome run()
    {
        std::vector<IdLine> lines;
        for (const auto& d : items) lines.push_back({*d->id, d.get()});
        auto plan = plan_synthesis(lines, dir.path(), record, STAMP, true);
        EXPECT_TRUE(plan);
        for (const std::string& w : plan->warnings) log.warn(w);
        return run_synthesis(*plan, record, registry, dir.path(), log);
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
    for (const Planted planted : {Planted::leftover, Planted::link, Planted::hard_link, Planted::fifo, Planted::folder}) {
        const std::string at = "case " + std::to_string(static_cast<int>(planted));
        TempDir outside;
        write_file(outside / "victim.wav", "keep");
        const fs::path temp = voice("S01_L001.synth.tmp");
        fs::remove_all(temp);
        switch (planted) {
        case Planted::leftover: write_file(temp, "half a reply"); break;
        case Planted::link: fs::create_symlink(outside / "victim.wav", temp); break;
        case Planted::hard_link: fs::create_hard_link(outside / "victim.wav", temp); break;
        case Planted::fifo: ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); break;
        case Planted::folder: fs::create_directory(temp); break;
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
                                            temp.string() + ": " + os_error_text(std::make_error_code(std::errc::is_a_directory)))
                << at;
            EXPECT_EQ(read_file(voice("S01_L001.wav")), "old") << at;
        } else {
            EXPECT_TRUE(outcome.failed.empty()) << at << log.lines.back();
            EXPECT_EQ(read_file(voice("S01_L001.wav")), mono_wav()) << at;
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << at;
        }
    }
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
                                    " へ退避できません: File exists (os error 17)");
    EXPECT_EQ(read_file(voice("S01_L001.wav")), "old");
    EXPECT_EQ(read_file(voice("S01_L001.flac")), "other");
    EXPECT_EQ(read_file(plan->moves.at(1).to), "someone else's");
    EXPECT_EQ(*calls, (std::vector<std::string>{"voicevox ready"}));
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
