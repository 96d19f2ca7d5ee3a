#include "qrn-build/synth_plan.hpp"

#include "qrn-base/sha256.hpp"

#include "../support/collected_log.hpp"
#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

constexpr const char* STAMP = "20240131T235959";

SynthSpec role_spec()
{
    SynthSpec s;
    s.engine = "voicevox";
    s.speaker_name = "ずんだもん";
    s.style = "ノーマル";
    s.params = {{"speedScale", 1.1}};
    return s;
}

item::Dialogue line(LineId id, SynthSpec spec, std::string text = "こんにちは")
{
    item::Dialogue d;
    d.role = "ず";
    d.text = std::move(text);
    d.id = id;
    d.synth = std::move(spec);
    return d;
}

// One case of the plan: what lies in the voice folder and the record, the
// line as the script has it now, and what the plan must say.
struct Case {
    const char* name;
    std::function<void(TempDir&, SynthRecord&, item::Dialogue&)> setup;
    std::size_t jobs;
    std::size_t matched;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, std::string>> moves; // file names: voices/x -> voices/backup/y
    std::vector<std::string> move_sources = {};              // of the one job
    bool allow_flac = false;
};

const LineId L1{1, 1};
const std::string OLD = "old take";

// S01_L001.wav written with the bytes and recorded as the synthesis of the
// line as it was.
void recorded(TempDir& dir, SynthRecord& record, const std::string& text = "こんにちは", SynthSpec spec = role_spec(),
              const std::string& bytes = OLD)
{
    write_file(dir / "S01_L001.wav", bytes);
    record.entries["S01-L001"] = {spec.engine, text, compute_params_hash(spec), sha256_hex(bytes)};
}

TEST(SynthPlan, DecidesEachLineByItsFilesAndItsRecord)
{
    const std::string backup_wav = std::string("S01_L001.") + STAMP + ".wav";
    const std::vector<Case> cases = {
        {"up to date", [](auto& dir, auto& record, auto&) { recorded(dir, record); }, 0, 1, {}, {}},
        {"new line", [](auto&, auto&, auto&) {}, 1, 0, {}, {}},
        {"recorded, file gone", [](auto& dir, auto& record, auto&) {
             recorded(dir, record);
             fs::remove(dir / "S01_L001.wav");
         }, 1, 0, {}, {}},
        {"changed text", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             l.text = "さようなら";
         }, 1, 0, {"S01-L001: 台詞またはパラメータが変わったため、S01_L001.wav を退避して再合成します"},
         {{"S01_L001.wav", backup_wav}}, {"S01_L001.wav"}},
        {"changed parameter", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             SynthSpec changed = role_spec();
             changed.params["speedScale"] = 1.2;
             l.synth = changed;
         }, 1, 0, {"S01-L001: 台詞またはパラメータが変わったため、S01_L001.wav を退避して再合成します"},
         {{"S01_L001.wav", backup_wav}}, {"S01_L001.wav"}},
        {"changed engine only", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             SynthSpec changed = role_spec();
             changed.engine = "aivis";
             l.synth = changed;
         }, 1, 0, {"S01-L001: 台詞またはパラメータが変わったため、S01_L001.wav を退避して再合成します"},
         {{"S01_L001.wav", backup_wav}}, {"S01_L001.wav"}},
        {"own style flag only", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             SynthSpec changed = role_spec();
             changed.style_override = true;
             l.synth = changed;
         }, 0, 1, {}, {}},
        {"file not in the record", [](auto& dir, auto&, auto&) { write_file(dir / "S01_L001.wav", OLD); }, 1, 0,
         {"S01-L001: 合成記録にないファイルを退避して合成します(S01_L001.wav)"}, {{"S01_L001.wav", backup_wav}},
         {"S01_L001.wav"}},
        {"file whose digest differs", [](auto& dir, auto& record, auto&) {
             recorded(dir, record);
             write_file(dir / "S01_L001.wav", "edited by hand");
         }, 1, 0, {"S01-L001: 合成記録と中身が違うファイルを退避して合成します(S01_L001.wav)"},
         {{"S01_L001.wav", backup_wav}}, {"S01_L001.wav"}},
        {"another name beside an up-to-date file", [](auto& dir, auto& record, auto&) {
             recorded(dir, record);
             write_file(dir / "S01_L001.flac", "flac");
         }, 0, 1, {"S01-L001: 同じ台詞の別の名前のファイルを退避します(S01_L001.flac)。合成済みの S01_L001.wav を使います"},
         {{"S01_L001.flac", std::string("S01_L001.") + STAMP + ".flac"}}, {}, true},
        {"another name alone", [](auto& dir, auto&, auto&) { write_file(dir / "S01_L001.WAV", "upper"); }, 1, 0,
         {"S01-L001: 同じ台詞の別の名前のファイルを退避して合成します(S01_L001.WAV)"},
         {{"S01_L001.WAV", std::string("S01_L001.") + STAMP + ".WAV"}}, {"S01_L001.WAV"}},
        {"changed text and another name", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             write_file(dir / "S01_L001.WAV", "upper");
             l.text = "さようなら";
         }, 1, 0,
         {"S01-L001: 台詞またはパラメータが変わったため、S01_L001.wav を退避して再合成します",
          "S01-L001: 同じ台詞の別の名前のファイルを退避して合成します(S01_L001.WAV)"},
         // Both names differ only in case: the second backup name gets ".1".
         {{"S01_L001.wav", backup_wav}, {"S01_L001.WAV", std::string("S01_L001.") + STAMP + ".1.WAV"}},
         {"S01_L001.wav", "S01_L001.WAV"}},
        {"voice=rec with the synthesis left", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             l.voice_rec = true;
         }, 0, 0, {"S01-L001: voice=rec ですが、合成の残りです(S01_L001.wav)。収録に差し替えるなら削除してください"}, {}},
        {"voice=rec recorded again", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record);
             write_file(dir / "S01_L001.wav", "recorded");
             l.voice_rec = true;
         }, 0, 0, {}, {}},
        {"voice=rec without a record", [](auto& dir, auto&, auto& l) {
             write_file(dir / "S01_L001.wav", OLD);
             l.voice_rec = true;
         }, 0, 0, {}, {}},
        {"reading compared, shown text changed", [](auto& dir, auto& record, auto& l) {
             recorded(dir, record, "きょう");
             l.text = "今日";
             l.reading_override = std::string("きょう");
         }, 0, 1, {}, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Two names that differ only in case are one file on Windows.
        if (std::string_view(c.name) == "changed text and another name" && !testing::names_differ_in_case(dir.path()))
            continue;
        SynthRecord record;
        item::Dialogue l = line(L1, role_spec());
        c.setup(dir, record, l);
        const IdLine lines[] = {{L1, &l}};
        const auto plan = plan_synthesis(lines, dir.path(), record, STAMP, c.allow_flac);
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().to_string();
        EXPECT_EQ(plan->jobs.size(), c.jobs) << c.name;
        EXPECT_EQ(plan->matched, c.matched) << c.name;
        EXPECT_EQ(plan->warnings, c.warnings) << c.name;
        std::vector<std::pair<std::string, std::string>> moves;
        for (const BackupMove& m : plan->moves) {
            EXPECT_EQ(m.from.parent_path(), dir.path()) << c.name;
            EXPECT_EQ(m.to.parent_path(), dir / "backup") << c.name;
            moves.emplace_back(m.from.filename().string(), m.to.filename().string());
        }
        EXPECT_EQ(moves, c.moves) << c.name;
        if (plan->jobs.size() != 1) continue;
        const SynthJob& job = plan->jobs.front();
        std::vector<std::string> sources;
        for (const fs::path& p : job.move_sources) sources.push_back(p.filename().string());
        EXPECT_EQ(sources, c.move_sources) << c.name;
        EXPECT_EQ(job.target, dir / "S01_L001.wav") << c.name;
        EXPECT_EQ(job.text, std::string(*l.reading())) << c.name;
        EXPECT_EQ(job.params_hash, compute_params_hash(*l.synth)) << c.name;
        EXPECT_EQ(job.engine, l.synth->engine) << c.name;
        EXPECT_EQ(job.style_override, l.synth->style_override) << c.name;
        EXPECT_EQ(job.request, (SynthRequest{l.synth->speaker_name, l.synth->style, "ja", l.synth->params})) << c.name;
    }
}

TEST(SynthPlan, PassesOverRecordedRolesAndKeepsScriptOrder)
{
    TempDir dir;
    item::Dialogue recorded_line;
    recorded_line.role = "語り";
    recorded_line.text = "語ります";
    recorded_line.id = LineId{1, 2};
    write_file(dir / "S01_L002.wav", "take");
    item::Dialogue second = line({2, 1}, role_spec(), "二");
    item::Dialogue first = line({1, 3}, role_spec(), "一");
    const IdLine lines[] = {{{1, 2}, &recorded_line}, {{2, 1}, &second}, {{1, 3}, &first}};
    const auto plan = plan_synthesis(lines, dir / "missing", SynthRecord{}, STAMP, false);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->jobs.size(), 2u);
    EXPECT_EQ(plan->jobs[0].line_id, (LineId{2, 1}));
    EXPECT_EQ(plan->jobs[1].line_id, (LineId{1, 3}));
    EXPECT_TRUE(plan->moves.empty());
    EXPECT_TRUE(plan->warnings.empty());
}

TEST(BackupNames, StampThenCountOnwardsPastTakenAndExistingNames)
{
    TempDir dir;
    TakenNames taken;
    EXPECT_EQ(backup_path(dir.path(), dir / "S01_L001.wav", STAMP, taken), dir / "backup" / "S01_L001.20240131T235959.wav");
    EXPECT_EQ(backup_path(dir.path(), dir / "s01_l001.WAV", STAMP, taken), dir / "backup" / "s01_l001.20240131T235959.1.WAV");
    fs::create_directory(dir / "backup");
    write_file(dir / "backup" / "S01_L002.20240131T235959.flac", "older");
    write_file(dir / "backup" / "S01_L002.20240131T235959.1.flac", "older");
    EXPECT_EQ(backup_path(dir.path(), dir / "S01_L002.flac", STAMP, taken), dir / "backup" / "S01_L002.20240131T235959.2.flac");
    EXPECT_EQ(backup_path(dir.path(), dir / "README", STAMP, taken), dir / "backup" / "README.20240131T235959.wav");
    EXPECT_EQ(backup_path(dir.path(), dir / "a.b.wav", STAMP, taken), dir / "backup" / "a.b.20240131T235959.wav");
}

TEST(BackupMoves, AFailedMoveIsOneWarningAndNeverReplacesABackup)
{
    TempDir dir;
    write_file(dir / "a.wav", "a");
    write_file(dir / "b.wav", "b");
    write_file(dir / "c.wav", "c");
    fs::create_directory(dir / "backup");
    // Made after the names were chosen, as by another program.
    write_file(dir / "backup" / "b.x.wav", "earlier backup");
    const std::vector<BackupMove> moves = {{dir / "a.wav", dir / "backup" / "a.x.wav"},
                                           {dir / "b.wav", dir / "backup" / "b.x.wav"},
                                           {dir / "c.wav", dir / "backup" / "deeper" / "c.x.wav"}};
    testing::CollectedLog log;
    move_aside(moves, log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], ::testing::StartsWith("[WARN] " + (dir / "b.wav").string() + " を " +
                                                    (dir / "backup" / "b.x.wav").string() + " へ退避できません: "));
    EXPECT_EQ(read_file(dir / "backup" / "b.x.wav"), "earlier backup");
    EXPECT_EQ(read_file(dir / "b.wav"), "b");
    EXPECT_EQ(read_file(dir / "backup" / "a.x.wav"), "a");
    EXPECT_EQ(read_file(dir / "backup" / "deeper" / "c.x.wav"), "c");
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
}

TEST(BackupMoves, ALinkedBackupFolderIsRefused)
{
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    fs::create_directory(dir / "voices");
    QRN_MAKE_LINK_OR_SKIP(dir / "elsewhere", dir / "voices" / "backup", true);
    write_file(dir / "voices" / "a.wav", "a");
    const auto moved = move_one({dir / "voices" / "a.wav", dir / "voices" / "backup" / "a.x.wav"});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().to_string(), "退避先を作れません: " + (dir / "voices" / "backup").string() + ": " +
                                             (dir / "voices" / "backup").string() + " はリンクです。実際のフォルダにしてください");
    EXPECT_EQ(read_file(dir / "voices" / "a.wav"), "a");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(BackupMoves, RestoringNamesEachFileTheLastOneOutermost)
{
    TempDir dir;
    fs::create_directory(dir / "backup");
    write_file(dir / "backup" / "one.x.wav", "one");
    write_file(dir / "two.wav", "new");
    const std::vector<std::pair<fs::path, fs::path>> moved = {{dir / "one.wav", dir / "backup" / "one.x.wav"},
                                                              {dir / "two.wav", dir / "backup" / "two.x.wav"}};
    const Error restored = restore_moved(moved, Error(ErrorKind::External, "voicevox: synthesis 失敗: 500"));
    EXPECT_EQ(restored.to_string(), "退避した " + (dir / "backup" / "two.x.wav").string() +
                                        " を元の場所に戻せません(" + testing::missing_file_text() + ")。手で戻してください: "
                                        "退避していた one.wav を元の場所に戻しました: voicevox: synthesis 失敗: 500");
    EXPECT_EQ(read_file(dir / "one.wav"), "one");
    EXPECT_EQ(read_file(dir / "two.wav"), "new");
}

} // namespace
} // namespace qrn
