#include "qrn-build/take_preparation.hpp"

#include "qrn-audio/voice_take.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-build/cache_keys.hpp"

#include "../support/collected_log.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

constexpr LineId L1{1, 1};

// 48 kHz float samples: a 300 Hz tone of `amplitude` from `from` to `to`, silence elsewhere.
std::vector<float> tone(std::size_t length, std::size_t from, std::size_t to, float amplitude = 0.3f)
{
    std::vector<float> samples(length, 0.0f);
    for (std::size_t i = from; i < to; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * static_cast<double>(i) / 48000.0));
    return samples;
}

std::string float_wav(const std::vector<float>& samples, std::uint16_t channels = 1)
{
    const auto bytes = test::wav_bytes({.tag = 3, .channels = channels, .rate = 48000, .bits = 32,
                                        .data = test::float_samples(samples)});
    return {bytes.begin(), bytes.end()};
}

// A 16-bit take at 1 Hz: each sample becomes 48,000 at 48 kHz.
std::string one_hertz_wav(std::size_t samples)
{
    const auto bytes = test::wav_bytes({.rate = 1, .data = test::int_samples(std::vector<std::int32_t>(samples, 1000), 2)});
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> warnings_of(const LineTake& take)
{
    std::vector<std::string> texts;
    for (const LogLine& line : take.log.lines()) {
        EXPECT_EQ(line.level, LogLevel::warn) << line.text;
        texts.push_back(line.text);
    }
    return texts;
}

class TakePreparation : public ::testing::Test {
public:
    TakePreparation() { use_folder(dir_.path()); }

    // The folder that holds voices/ and work/ from now on.
    void use_folder(const fs::path& base)
    {
        base_ = base;
        fs::create_directories(base_ / "voices");
    }
    fs::path take(const std::string& name, const std::string& bytes)
    {
        const fs::path path = base_ / "voices" / name;
        write_file(path, bytes);
        return path;
    }
    WorkCache cache()
    {
        auto opened = WorkCache::open(base_ / "work", false);
        EXPECT_TRUE(opened) << opened.error().to_string();
        return std::move(*opened);
    }
    // One line, and cache.json saved after it as the whole run would.
    LineTake prepare(std::vector<fs::path> files, WorkCache& cache, bool synthesis_failed = false)
    {
        LineTake take = prepare_line_take(L1, files, synthesis_failed, cache, voice_, normalize_);
        EXPECT_TRUE(cache.save());
        return take;
    }

    TempDir dir_;
    fs::path base_;
    VoiceConfig voice_;
    NormalizeConfig normalize_;
};

TEST_F(TakePreparation, ProblemsOfTheCandidatesAndTheirWarnings)
{
    struct Case {
        const char* name;
        std::function<std::vector<fs::path>(TakePreparation&)> files;
        bool synthesis_failed;
        TakeProblem problem;
        std::vector<std::string> record_files;
        std::vector<std::string> warnings;
    };
    const std::string placeholder = "S01-L001: 不足({})。仮の無音を置きます: {}";
    const auto missing = [&](const char* problem, const char* detail) { return fmt::format(fmt::runtime(placeholder), problem, detail); };
    const Case cases[] = {
        {"no file", [](auto&) { return std::vector<fs::path>{}; }, false, TakeProblem::no_file, {},
         {missing("no_file", "収録ファイルがありません")}},
        {"two files, neither read",
         [](auto& t) { return std::vector<fs::path>{t.take("S01_L001.flac", "x"), t.take("S01_L001.wav", "y")}; }, false,
         TakeProblem::duplicate, {"S01_L001.flac", "S01_L001.wav"},
         {missing("duplicate", "同じ台詞のファイルが複数あります: S01_L001.flac, S01_L001.wav")}},
        {"synthesis failed, an old file",
         [](auto& t) { return std::vector<fs::path>{t.take("S01_L001.wav", float_wav(tone(48000, 0, 48000)))}; }, true,
         TakeProblem::no_file, {},
         {"S01-L001: 合成に失敗したため、既存のファイルを使いません: S01_L001.wav", missing("no_file", "収録ファイルがありません")}},
        {"gone before it was read", [](auto& t) { return std::vector<fs::path>{t.base_ / "voices" / "S01_L001.wav"}; },
         false, TakeProblem::unreadable, {"S01_L001.wav"},
         {"S01-L001: 読み込めません: S01_L001.wav: " + testing::missing_file_text(),
          missing("unreadable", "収録ファイルを使えません")}},
        {"stereo", [](auto& t) { return std::vector<fs::path>{t.take("S01_L001.wav", float_wav(tone(4800, 0, 4800), 2))}; },
         false, TakeProblem::bad_format, {"S01_L001.wav"},
         {"S01-L001: 形式が不正です: S01_L001.wav: モノラルではありません（チャンネル数 2）",
          missing("bad_format", "収録ファイルを使えません")}},
        {"an hour and a second once at 48 kHz",
         [](auto& t) { return std::vector<fs::path>{t.take("S01_L001.wav", one_hertz_wav(3601))}; }, false,
         TakeProblem::bad_format, {"S01_L001.wav"},
         {"S01-L001: 形式が不正です: S01_L001.wav: 音声が長すぎます（3601.00 秒、上限 1 時間）",
          missing("bad_format", "収録ファイルを使えません")}},
        {"silent", [](auto& t) { return std::vector<fs::path>{t.take("S01_L001.wav", float_wav(std::vector<float>(48000)))}; },
         false, TakeProblem::silent, {"S01_L001.wav"},
         {"S01-L001: 音がありません(全区間が -50 dBFS 以下): S01_L001.wav", missing("silent", "収録ファイルを使えません")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        use_folder(dir_ / fmt::format("case{}", ++n));
        WorkCache work = cache();
        const LineTake out = prepare(c.files(*this), work, c.synthesis_failed);
        EXPECT_FALSE(out.failure) << c.name;
        EXPECT_TRUE(out.slot.missing) << c.name;
        EXPECT_EQ(out.slot.problem, c.problem) << c.name;
        EXPECT_EQ(out.record, (TakeRecord{std::nullopt, "S01_L001", c.record_files, c.problem})) << c.name;
        EXPECT_FALSE(out.audio) << c.name;
        EXPECT_EQ(warnings_of(out), c.warnings) << c.name;
        // A silent take's converted file is stored but not kept: the prune deletes it.
        EXPECT_TRUE(work.used().empty()) << c.name;
    }
}

TEST_F(TakePreparation, ATakeTooQuietToMeasureIsUnmeasurable)
{
    voice_.trim_threshold_db = -120.0; // the tone counts as speech, but lies below the loudness gate
    WorkCache work = cache();
    const LineTake out = prepare({take("S01_L001.wav", float_wav(tone(48000, 0, 48000, 1e-5f)))}, work);
    EXPECT_EQ(out.record.problem, TakeProblem::unmeasurable);
    EXPECT_EQ(warnings_of(out), (std::vector<std::string>{"S01-L001: ラウドネスを測定できません: S01_L001.wav",
                                                          "S01-L001: 不足(unmeasurable)。仮の無音を置きます: 収録ファイルを使えません"}));
    EXPECT_TRUE(work.used().empty());
}

TEST_F(TakePreparation, TheSpanGivesTheTrimAndTheLine)
{
    // Speech from 6240 to 39360: with the 30 ms and 80 ms margins the line
    // keeps samples 4800 to 43200 of the 1.0 s take.
    WorkCache work = cache();
    const LineTake out = prepare({take("S01_L001.wav", float_wav(tone(48000, 6240, 39360)))}, work);
    ASSERT_TRUE(out.audio);
    EXPECT_EQ(out.record, (TakeRecord{TakeTrim{100, 100}, "S01_L001", {"S01_L001.wav"}, std::nullopt}));
    EXPECT_FALSE(out.slot.missing);
    EXPECT_EQ(out.slot.length, 38400);
    const NormMeta& norm = out.audio->norm;
    EXPECT_EQ(std::tie(norm.measure_start, norm.measure_end, norm.src_start, norm.src_end),
              std::make_tuple(6240u, 39360u, 4800u, 43200u));
    EXPECT_EQ(out.audio->source_length, 48000u);
    EXPECT_EQ(out.audio->samples.size(), 38400u);
    EXPECT_EQ(out.audio->samples.front(), 0.0f);
    EXPECT_EQ(out.audio->samples.back(), 0.0f);
    EXPECT_TRUE(warnings_of(out).empty());
    EXPECT_EQ(work.used(), (std::set<std::string>{"lines/S01-L001.wav", "resampled/S01_L001.wav"}));
}

TEST_F(TakePreparation, DigestAndSamplesComeFromTheSameBytes)
{
    // A 44.1 kHz take: what is cached under the key of these bytes is the conversion of these bytes.
    const auto ints = test::wav_bytes({.rate = 44100, .data = test::int_samples(std::vector<std::int32_t>(44100, 9000), 2)});
    const std::string bytes(ints.begin(), ints.end());
    WorkCache work = cache();
    ASSERT_TRUE(prepare({take("S01_L001.wav", bytes)}, work).audio);
    const CacheEntry& entry = work.file().entries.at("resampled/S01_L001.wav");
    EXPECT_EQ(entry.key, resampled_cache_key(sha256_hex(bytes)));
    EXPECT_EQ(*work.read_samples("resampled/S01_L001.wav"), *decode_voice_take(bytes, SoundCodec::Wav));
}

TEST_F(TakePreparation, ASecondRunTakesTheLineFromTheCacheWithItsWarnings)
{
    normalize_.max_boost_db = 3.0;
    const fs::path file = take("S01_L001.wav", float_wav(tone(48000, 4800, 43200, 0.02f)));
    WorkCache first = cache();
    const LineTake made = prepare({file}, first);
    ASSERT_TRUE(made.audio);
    ASSERT_EQ(warnings_of(made).size(), 1u);
    EXPECT_TRUE(warnings_of(made)[0].starts_with("S01-L001: 正規化のゲインが制限に掛かりました(必要 +"));
    EXPECT_TRUE(warnings_of(made)[0].ends_with(" dB、適用 +3.0 dB)")) << warnings_of(made)[0];
    const std::string record = read_file(dir_ / "work" / "cache.json");
    const auto lines_file = read_file(dir_ / "work" / "lines" / "S01-L001.wav");

    WorkCache second = cache();
    const LineTake again = prepare({file}, second);
    ASSERT_TRUE(again.audio);
    EXPECT_EQ(again.audio->samples, made.audio->samples);
    EXPECT_EQ(again.audio->norm, made.audio->norm);
    EXPECT_EQ(again.record, made.record);
    EXPECT_EQ(warnings_of(again), warnings_of(made));
    // Nothing was stored: cache.json holds the same record.
    EXPECT_EQ(read_file(dir_ / "work" / "cache.json"), record);
    EXPECT_EQ(read_file(dir_ / "work" / "lines" / "S01-L001.wav"), lines_file);
}

// A take its header shows to be too long meets no cache entry, not even one
// an older run left under its key: nothing of it is used, so the prune
// removes the leftover.
TEST_F(TakePreparation, ATakeTooLongIsRefusedBeforeTheCache)
{
    const std::string bytes = one_hertz_wav(3601);
    const fs::path file = take("S01_L001.wav", bytes);
    WorkCache work = cache();
    ASSERT_TRUE(work.store("resampled/S01_L001.wav", resampled_cache_key(sha256_hex(bytes)), tone(4800, 0, 4800), std::nullopt));
    work.release("resampled/S01_L001.wav");
    const LineTake out = prepare({file}, work);
    EXPECT_FALSE(out.failure);
    EXPECT_EQ(out.record.problem, TakeProblem::bad_format);
    EXPECT_TRUE(work.used().empty());
    ASSERT_TRUE(std::move(work).prune());
    EXPECT_TRUE(testing::entry_names(dir_ / "work" / "resampled").empty());
}

// A cached line whose record was edited by hand, its key and digest still
// right, is made again rather than trusted: the result and the record are
// what a first run gives.
TEST_F(TakePreparation, ACachedLineWhoseRecordDoesNotFitIsMadeAgain)
{
    normalize_.max_boost_db = 3.0; // the gain is clamped
    const fs::path file = take("S01_L001.wav", float_wav(tone(48000, 6240, 39360, 0.02f)));
    WorkCache first = cache();
    const LineTake made = prepare({file}, first);
    ASSERT_TRUE(made.audio);
    const std::string key = first.file().entries.at("lines/S01-L001.wav").key;
    const NormMeta good = made.audio->norm;

    const auto edited = [&](auto change) {
        NormMeta norm = good;
        change(norm);
        return norm;
    };
    const struct {
        const char* name;
        NormMeta norm;
        std::vector<float> samples;
    } cases[] = {
        {"end past the take", edited([](NormMeta& n) { n.src_end = 480000; }), made.audio->samples},
        {"start after the end", edited([](NormMeta& n) { n.src_start = n.src_end + 1; }), made.audio->samples},
        {"huge start", edited([](NormMeta& n) { n.src_start = UINT64_MAX; }), made.audio->samples},
        {"another measure range", edited([](NormMeta& n) { n.measure_end = 47000; }), made.audio->samples},
        {"a gain past the limit", edited([](NormMeta& n) { n.norm_gain_db = 60.0; }), made.audio->samples},
        {"a gain not finite", edited([](NormMeta& n) { n.norm_gain_db = INFINITY; }), made.audio->samples},
        {"a requested gain of another loudness", edited([](NormMeta& n) { n.requested_gain_db = 1e300; }),
         made.audio->samples},
        {"loudness not finite", edited([](NormMeta& n) { n.measured_lufs = NAN; }), made.audio->samples},
        {"not clamped", edited([](NormMeta& n) { n.norm_clamped = false; }), made.audio->samples},
        {"samples of another length", good, std::vector<float>(100, 0.1f)},
    };
    for (const auto& c : cases) {
        WorkCache work = cache();
        ASSERT_TRUE(work.store("lines/S01-L001.wav", key, c.samples, c.norm)) << c.name;
        const LineTake again = prepare({file}, work);
        ASSERT_TRUE(again.audio) << c.name;
        EXPECT_FALSE(again.failure) << c.name;
        EXPECT_EQ(again.audio->norm, good) << c.name;
        EXPECT_EQ(again.audio->samples, made.audio->samples) << c.name;
        EXPECT_EQ(again.record, made.record) << c.name;
        EXPECT_EQ(warnings_of(again), warnings_of(made)) << c.name;
        EXPECT_EQ(work.file().entries.at("lines/S01-L001.wav").norm, good) << c.name;
        EXPECT_EQ(*work.read_samples("lines/S01-L001.wav"), made.audio->samples) << c.name;
    }
}

TEST_F(TakePreparation, OnlyAChangedSpanMakesTheLineAgain)
{
    // The first take's speech runs to its very end, so a longer tail margin cannot move src_end.
    const fs::path inner = take("S01_L001.wav", float_wav(tone(48000, 4800, 38400)));
    WorkCache work = cache();
    ASSERT_TRUE(prepare({inner}, work).audio);
    const auto keys = work.file().entries;

    voice_.trim_tail_margin_ms = 120;
    WorkCache again = cache();
    ASSERT_TRUE(prepare({inner}, again).audio);
    EXPECT_EQ(again.file().entries.at("resampled/S01_L001.wav"), keys.at("resampled/S01_L001.wav"));
    EXPECT_NE(again.file().entries.at("lines/S01-L001.wav").key, keys.at("lines/S01-L001.wav").key);

    const fs::path to_end = take("S01_L001.wav", float_wav(tone(48000, 4800, 48000)));
    voice_.trim_tail_margin_ms = 80;
    WorkCache third = cache();
    ASSERT_TRUE(prepare({to_end}, third).audio);
    const std::string end_key = third.file().entries.at("lines/S01-L001.wav").key;
    voice_.trim_tail_margin_ms = 200;
    WorkCache fourth = cache();
    ASSERT_TRUE(prepare({to_end}, fourth).audio);
    EXPECT_EQ(fourth.file().entries.at("lines/S01-L001.wav").key, end_key);
}

TEST_F(TakePreparation, DumpPrefadeKeepsTheLineBeforeItsFades)
{
    normalize_.dump_prefade = true;
    WorkCache work = cache();
    const LineTake out = prepare({take("S01_L001.wav", float_wav(tone(48000, 0, 48000)))}, work);
    ASSERT_TRUE(out.audio);
    const auto& entries = work.file().entries;
    EXPECT_EQ(entries.at("lines_prefade/S01-L001.wav").key, entries.at("lines/S01-L001.wav").key);
    EXPECT_FALSE(entries.at("lines_prefade/S01-L001.wav").norm);
    const auto prefade = *work.read_samples("lines_prefade/S01-L001.wav");
    const auto line = *work.read_samples("lines/S01-L001.wav");
    ASSERT_EQ(prefade.size(), line.size());
    EXPECT_EQ(line.front(), 0.0f);
    EXPECT_NE(prefade[1], line[1]);
    for (std::size_t i = 240; i + 240 < line.size(); ++i) ASSERT_EQ(prefade[i], line[i]) << i;
}

TEST_F(TakePreparation, ManyWorkersGiveWhatOneGivesInTheSameOrder)
{
    std::vector<LineId> ids;
    VoiceScan scan;
    for (std::uint32_t n = 1; n <= 24; ++n) {
        const LineId id{1, n};
        ids.push_back(id);
        if (n % 7 == 0) continue; // no take
        const std::string name = format_line_file_id(id) + ".wav";
        const std::vector<float> samples = n % 5 == 0 ? std::vector<float>(9600) : tone(24000 + 480 * n, 2400, 20000, 0.01f * n);
        scan.files[id].push_back(take(name, float_wav(samples)));
    }
    const auto run = [&](const fs::path& work, std::size_t workers, testing::CollectedLog& log) {
        auto cache = WorkCache::open(work, false);
        auto prepared = prepare_takes(ids, scan, {LineId{1, 3}}, *cache, voice_, normalize_, log, workers);
        EXPECT_TRUE(prepared);
        return std::move(*prepared);
    };
    testing::CollectedLog one_log, many_log;
    const PreparedTakes one = run(dir_ / "work1", 1, one_log);
    const PreparedTakes many = run(dir_ / "work8", 8, many_log);
    EXPECT_EQ(many_log.lines, one_log.lines);
    EXPECT_EQ(many.records, one.records);
    ASSERT_EQ(many.audio.size(), one.audio.size());
    for (const auto& [id, audio] : one.audio) {
        EXPECT_EQ(many.audio.at(id).samples, audio.samples);
        EXPECT_EQ(many.audio.at(id).norm, audio.norm);
    }
    EXPECT_EQ(read_file(dir_ / "work8" / "cache.json"), read_file(dir_ / "work1" / "cache.json"));
    EXPECT_EQ(one.records.size(), ids.size());
}

TEST_F(TakePreparation, ACacheThatCannotStoreFailsTheRunAfterTheLinesBefore)
{
    std::vector<LineId> ids{{1, 1}, {1, 2}};
    VoiceScan scan;
    normalize_.max_boost_db = 3.0; // the first line's gain is clamped: one warning
    scan.files[ids[0]].push_back(take("S01_L001.wav", float_wav(tone(48000, 4800, 43200, 0.02f))));
    scan.files[ids[1]].push_back(take("S01_L002.wav", float_wav(tone(48000, 4800, 43200))));
    WorkCache work = cache();
    // A folder where the second line's resampled file would go.
    fs::create_directories(dir_ / "work" / "resampled" / "S01_L002.wav" / "x");
    testing::CollectedLog log;
    const auto prepared = prepare_takes(ids, scan, {}, work, voice_, normalize_, log, 4);
    ASSERT_FALSE(prepared);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("[WARN] S01-L001: 正規化のゲインが制限に掛かりました")) << log.lines[0];
    EXPECT_TRUE(work.file().entries.contains("lines/S01-L001.wav"));
    // What was stored before the failure is in cache.json for the next run.
    WorkCache next = cache();
    EXPECT_TRUE(next.lookup("lines/S01-L001.wav", work.file().entries.at("lines/S01-L001.wav").key));
}

} // namespace
} // namespace qrn
