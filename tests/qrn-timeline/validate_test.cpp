/*
 * Tests validate_timeline, which returns every problem in a Timeline as a list of messages, empty
 * when the document is valid. Each case builds a document from one_scene or sample_timeline,
 * changes one thing through with_scene or with_sample, and compares the full list. This fixes the
 * wording, the number and the order of messages. Later tests cover how file names are matched to
 * takes, which scene a line is checked against when a scene ID repeats, and the helpers
 * split_scene_prefixed_id and take_name_key.
 */
#include "qrn-timeline/validate.hpp"

#include "sample_timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qrn {
namespace {

using testing::sample_timeline;
using Messages = std::vector<std::string>;

// One scene S01 of 1000 ms with its head cut and nothing else.
Timeline one_scene()
{
    Timeline t;
    t.script_sha256 = std::string(64, '0');
    t.audio_sha256 = std::string(64, 'f');
    t.duration_ms = 1000;
    // The scene is silent, so it needs no lines. Its single cut covers 0 to 1000, which matches
    // duration_ms and starts the first cut at 0.
    t.scenes = {{"S01", std::nullopt, 1, true, 0, 1000, {{"S01-C01", 0, 1000, std::nullopt}}, {}, std::nullopt}};
    return t;
}

// Builds a scene marked silent with no name or style, so no line may point to it.
SceneEntry scene(std::string id, std::uint64_t index, std::int64_t start, std::int64_t end,
                 std::vector<CutEntry> cuts, std::vector<NoteEntry> notes = {})
{
    return {std::move(id), std::nullopt, index, true, start, end, std::move(cuts), std::move(notes), std::nullopt};
}

TEST(TimelineValidation, ValidDocumentsProduceNoMessage)
{
    EXPECT_EQ(validate_timeline(sample_timeline()), Messages{});
    EXPECT_EQ(validate_timeline(one_scene()), Messages{});
    // IDs with one or three digits both pass, so the digit count is not fixed. The first cut
    // number must still be 1, written as C1 or C001.
    Timeline short_ids = one_scene();
    short_ids.scenes = {scene("S1", 1, 0, 500, {{"S1-C1", 0, 500, std::nullopt}}),
                        scene("S001", 2, 500, 1000, {{"S001-C001", 500, 1000, std::nullopt}})};
    EXPECT_EQ(validate_timeline(short_ids), Messages{});
}

// name is shown by SCOPED_TRACE, make builds the document afresh each time, and messages is the
// exact list expected.
struct Case {
    const char* name;
    std::function<Timeline()> make;
    Messages messages;
};

// Copies one_scene and edits its only scene, so a case needs to state just its change.
Timeline with_scene(std::function<void(SceneEntry&)> change)
{
    Timeline t = one_scene();
    change(t.scenes[0]);
    return t;
}

Timeline with_sample(std::function<void(Timeline&)> change)
{
    Timeline t = sample_timeline();
    change(t);
    return t;
}

// Some cases have no line of their own. An invalid scene ID such as S also fails the first-cut and
// cut-ID checks, because the expected first cut is built from the scene ID. A first cut numbered
// 4294967297, one past 2^32, is still refused, so the number does not wrap to 1. Moving the scene
// to 1001–1001 reports only the scene's time, since its cut is checked against the duration rather
// than the scene's start and end.
const Case cases[] = {
    {"negative duration", [] { Timeline t = one_scene(); t.scenes.clear(); t.duration_ms = -1; return t; },
     {"duration_ms が負です: -1"}},
    {"scene ID shape", [] { return with_scene([](SceneEntry& s) { s.id = "S"; }); },
     {"シーン ID の書式が違います: S", "S: 最初のカットは S-C01 のはずです(S01-C01)", "S: カット ID が違います: S01-C01"}},
    {"scene ID twice", [] {
         Timeline t = one_scene();
         // The second scene's cut C1 is accepted as a first cut, so only the repeated scene ID is
         // reported.
         t.scenes = {scene("S01", 1, 0, 500, {{"S01-C01", 0, 500, std::nullopt}}),
                     scene("S01", 2, 500, 1000, {{"S01-C1", 500, 1000, std::nullopt}})};
         return t;
     },
     {"シーン ID が重複しています: S01"}},
    {"index", [] { return with_scene([](SceneEntry& s) { s.index = 3; }); }, {"S01: index は 1 のはずです(3)"}},
    {"scene time", [] { return with_scene([](SceneEntry& s) { s.start_ms = 1001; s.end_ms = 1001; }); },
     {"S01: 時刻が範囲外です"}},
    {"style", [] { return with_scene([](SceneEntry& s) { s.style = "Bubble"; }); },
     {"S01: style は bubble か subtitle のはずです(Bubble)"}},
    {"no cuts, notes unchecked", [] {
         // With no cuts the notes are not checked, so these notes with negative and reversed times
         // add no message.
         return with_scene([](SceneEntry& s) { s.cuts.clear(); s.notes = {{"X", "", -5, -9}, {"X", "", 0, 0}}; });
     },
     {"S01: カットがありません"}},
    {"first cut number", [] { return with_scene([](SceneEntry& s) { s.cuts[0].id = "S01-C02"; }); },
     {"S01: 最初のカットは S01-C01 のはずです(S01-C02)"}},
    {"first cut number beyond 32 bits", [] { return with_scene([](SceneEntry& s) { s.cuts[0].id = "S01-C4294967297"; }); },
     {"S01: 最初のカットは S01-C01 のはずです(S01-C4294967297)"}},
    {"first cut of another scene", [] { return with_scene([](SceneEntry& s) { s.cuts[0].id = "S02-C01"; }); },
     {"S01: 最初のカットは S01-C01 のはずです(S02-C01)", "S01: カット ID が違います: S02-C01"}},
    {"cut ID of another scene, twice", [] {
         Timeline t = one_scene();
         // The foreign cut ID is reported within S02, and the repeat across scenes is reported
         // after the scene checks.
         t.scenes = {scene("S01", 1, 0, 500, {{"S01-C01", 0, 500, std::nullopt}}),
                     scene("S02", 2, 500, 1000,
                           {{"S02-C01", 500, 700, std::nullopt}, {"S01-C01", 700, 1000, std::nullopt}})};
         return t;
     },
     {"S02: カット ID が違います: S01-C01", "カット ID が重複しています: S01-C01"}},
    {"cut time", [] { return with_scene([](SceneEntry& s) { s.cuts[0].end_ms = 1001; }); },
     {"S01-C01: 時刻が範囲外です", "S01: 映像区間の終わり 1001 が 1000 と違います"}},
    {"gap between cuts", [] {
         return with_scene([](SceneEntry& s) {
             // The next cut must start exactly where the previous one ends. A 100 ms gap here and
             // a 100 ms overlap in the next case give the same message.
             s.cuts = {{"S01-C01", 0, 400, std::nullopt}, {"S01-C02", 500, 1000, std::nullopt}};
         });
     },
     {"S01-C01 と S01-C02 の間に隙間か重なりがあります"}},
    {"overlap of cuts", [] {
         return with_scene([](SceneEntry& s) {
             s.cuts = {{"S01-C01", 0, 600, std::nullopt}, {"S01-C02", 500, 1000, std::nullopt}};
         });
     },
     {"S01-C01 と S01-C02 の間に隙間か重なりがあります"}},
    {"first scene starts at 0", [] { return with_scene([](SceneEntry& s) { s.start_ms = 100; s.cuts[0].start_ms = 100; }); },
     {"S01: 映像区間の始め 100 が 0 と違います"}},
    {"later scene starts at its start", [] {
         Timeline t = one_scene();
         // The first cut of a later scene must start at that scene's start_ms, 500. The first
         // scene's cut is compared with 0, not with its start_ms of 200, so S01 adds no message.
         t.scenes = {scene("S01", 1, 200, 500, {{"S01-C01", 0, 500, std::nullopt}}),
                     scene("S02", 2, 500, 1000, {{"S02-C01", 450, 1000, std::nullopt}})};
         return t;
     },
     {"S02: 映像区間の始め 450 が 500 と違います"}},
    {"last scene ends at the duration", [] { return with_scene([](SceneEntry& s) { s.cuts[0].end_ms = 900; }); },
     {"S01: 映像区間の終わり 900 が 1000 と違います"}},
    {"note ID", [] { return with_scene([](SceneEntry& s) { s.notes = {{"S02-N01", "", 0, 10}}; }); },
     {"S01: ト書き ID が違います: S02-N01"}},
    {"note ID twice", [] {
         // Touching notes, one ending at 100 and the next starting at 100, count as in order; only
         // the repeated ID is reported.
         return with_scene([](SceneEntry& s) { s.notes = {{"S01-N01", "", 0, 100}, {"S01-N01", "", 100, 200}}; });
     },
     {"ト書き ID が重複しています: S01-N01"}},
    {"note outside the span", [] {
         return with_scene([](SceneEntry& s) {
             // Each note must lie within the scene's span of 0 to 1000 and must not run backwards.
             // N01 starts at -1, N02 runs from 20 back to 10, and N03 ends at 1001.
             s.notes = {{"S01-N01", "", -1, 10}, {"S01-N02", "", 20, 10}, {"S01-N03", "", 900, 1001}};
         });
     },
     {"S01-N01: シーンの映像区間の外です", "S01-N02: シーンの映像区間の外です", "S01-N03: シーンの映像区間の外です"}},
    {"note order", [] {
         // N02 starts at 400, before N01 ends at 500, which counts as out of order.
         return with_scene([](SceneEntry& s) { s.notes = {{"S01-N01", "", 0, 500}, {"S01-N02", "", 400, 900}}; });
     },
     {"S01-N01 と S01-N02 の時刻の順が違います"}},
    {"cast name twice", [] { return with_sample([](Timeline& t) { t.cast.push_back({"花子", "x", std::nullopt}); }); },
     {"役名が重複しています: 花子"}},
    {"take ID twice", [] { return with_sample([](Timeline& t) { t.takes.push_back(t.takes[0]); }); },
     {"テイク ID が重複しています: S01_L001"}},
    {"empty tracks", [] { return with_sample([](Timeline& t) { t.takes[0].tracks.clear(); }); },
     {"S01_L001: tracks が空か重複しています", "S01_L001: files・tracks・trims の件数が合いません"}},
    {"two unnamed tracks", [] {
         return with_sample([](Timeline& t) {
             // The counts now match at two each, so only the duplicate check fires: two null
             // tracks count as the same track.
             t.takes[0].tracks = {std::nullopt, std::nullopt};
             t.takes[0].files = {"S01_L001.wav", "S01_L001.flac"};
             t.takes[0].trims->push_back({std::nullopt, 0, 0});
         });
     },
     {"S01_L001: tracks が空か重複しています"}},
    {"negative trim", [] { return with_sample([](Timeline& t) { (*t.takes[0].trims)[0].tail_ms = -1; }); },
     {"S01_L001: trims[0] の長さが負です"}},
    {"missing take with trims", [] { return with_sample([](Timeline& t) { t.takes[1].trims = std::vector<Trim>{}; }); },
     {"S01_L002: 不足のテイクに trims があります"}},
    {"missing take without reason", [] { return with_sample([](Timeline& t) { t.takes[1].reason.reset(); }); },
     {"S01_L002: 不足のテイクに reason がありません"}},
    {"no_file with files", [] { return with_sample([](Timeline& t) { t.takes[1].files = {"S01_L002.wav"}; }); },
     {"S01_L002: no_file なのに files があります"}},
    {"duplicate with one file", [] {
         return with_sample([](Timeline& t) {
             // duplicate needs at least two files, so one file is too few.
             t.takes[1].reason = Reason::duplicate;
             t.takes[1].files = {"S01_L002.wav"};
         });
     },
     {"S01_L002: duplicate なのに files が 2 件未満です"}},
    {"unreadable without files", [] { return with_sample([](Timeline& t) { t.takes[1].reason = Reason::unreadable; }); },
     {"S01_L002: files がありません"}},
    {"present take with reason", [] { return with_sample([](Timeline& t) { t.takes[0].reason = Reason::silent; }); },
     {"S01_L001: 正常なテイクに reason があります"}},
    {"present take without trims", [] { return with_sample([](Timeline& t) { t.takes[0].trims.reset(); }); },
     {"S01_L001: files・tracks・trims の件数が合いません"}},
    {"trim of another track", [] {
         return with_sample([](Timeline& t) {
             // The line's track is set to match, so the only fault left is trims[0].track, still
             // null, against tracks[0] "a".
             t.takes[0].tracks = {"a"};
             t.takes[0].files = {"S01_L001.a.wav"};
             t.lines[0].track = "a";
         });
     },
     {"S01_L001: trims[0].track が tracks[0] と違います"}},
    {"file of another take", [] { return with_sample([](Timeline& t) { t.takes[0].files = {"S01_L002.wav"}; }); },
     {"S01_L001: files[0] が S01_L001 のファイルではありません"}},
    {"file without the track name", [] {
         return with_sample([](Timeline& t) {
             // With a named track the file must carry it, as in S01_L001.a, so S01_L001.wav no
             // longer matches.
             t.takes[0].tracks = {"a"};
             (*t.takes[0].trims)[0].track = "a";
             t.lines[0].track = "a";
         });
     },
     {"S01_L001: files[0] が S01_L001.a のファイルではありません"}},
    {"line ID twice", [] { return with_sample([](Timeline& t) { t.lines.insert(t.lines.begin() + 1, t.lines[0]); }); },
     {"台詞 ID が重複しています: S01-L001"}},
    {"line ID shape", [] { return with_sample([](Timeline& t) { t.lines[0].id = "S01-X001"; }); },
     {"S01-X001: 台詞 ID の書式かシーンが違います"}},
    {"line of an unknown scene", [] {
         return with_sample([](Timeline& t) {
             t.lines[2].id = "S09-L001";
             t.lines[2].scene = "S09";
         });
     },
     {"S09-L001: シーン S09 がありません"}},
    {"lines out of scene order", [] {
         // The swap puts the S02 line between the two S01 lines. The message falls on S01-L002,
         // the line that goes back to an earlier scene.
         return with_sample([](Timeline& t) { std::swap(t.lines[1], t.lines[2]); });
     },
     {"S01-L002: 台詞の並びとシーンの並びが矛盾します"}},
    {"line in a silent scene", [] { return with_sample([](Timeline& t) { t.scenes[1].silent = true; }); },
     {"S02-L001: 無言のシーン S02 に台詞があります"}},
    {"unknown cast", [] { return with_sample([](Timeline& t) { t.lines[0].cast = "次郎"; }); },
     {"S01-L001: 役 次郎 がありません"}},
    {"unknown take", [] { return with_sample([](Timeline& t) { t.lines[0].take = "S01_L009"; }); },
     {"S01-L001: テイク S01_L009 がありません"}},
    {"track not of the take", [] { return with_sample([](Timeline& t) { t.lines[0].track = "x"; }); },
     {"S01-L001: track がテイク S01_L001 に属しません"}},
    {"null track with named tracks", [] {
         return with_sample([](Timeline& t) {
             // A line with a null track cannot use a take whose tracks are all named.
             t.takes[0].tracks = {"a"};
             (*t.takes[0].trims)[0].track = "a";
             t.takes[0].files = {"S01_L001.a.wav"};
         });
     },
     {"S01-L001: track がテイク S01_L001 に属しません"}},
    {"line time", [] { return with_sample([](Timeline& t) { t.lines[2].end_ms = 9001; }); },
     {"S02-L001: 時刻が範囲外です"}},
    {"missing line with a value", [] { return with_sample([](Timeline& t) { t.lines[1].norm_clamped = false; }); },
     {"S01-L002: 不足の台詞の null の規則に合いません"}},
    {"missing line without reason", [] { return with_sample([](Timeline& t) { t.lines[1].reason.reset(); }); },
     {"S01-L002: 不足の台詞の null の規則に合いません"}},
    {"present line with src start after end", [] { return with_sample([](Timeline& t) { t.lines[0].src_start_ms = 2000; }); },
     {"S01-L001: 正常な台詞の値が欠けているか不正です"}},
    {"present line without loudness", [] { return with_sample([](Timeline& t) { t.lines[0].measured_lufs.reset(); }); },
     {"S01-L001: 正常な台詞の値が欠けているか不正です"}},
    {"present line with NaN gain", [] {
         // A present line fails its check on any unfit value, whether one is absent, one is NaN, a
         // reason is given, or src_start_ms is 2000 past src_end_ms 1920. A missing line must have
         // all measurements null and a reason, so even norm_clamped set to false breaks it. Each
         // rule has a single message, whatever field fails.
         return with_sample([](Timeline& t) { t.lines[0].norm_gain_db = std::numeric_limits<double>::quiet_NaN(); });
     },
     {"S01-L001: 正常な台詞の値が欠けているか不正です"}},
    {"present line with reason", [] { return with_sample([](Timeline& t) { t.lines[0].reason = Reason::silent; }); },
     {"S01-L001: 正常な台詞の値が欠けているか不正です"}},
    {"event after the end", [] {
         return with_sample([](Timeline& t) {
             // 9000 equals duration_ms and is accepted. 9001 and -1 are each reported with their
             // time, in event order.
             const EventEntry late[] = {{EventEntry::BgmStop{9000}}, {EventEntry::BgmStop{9001}},
                                        {EventEntry::BgmStart{"a", -1}}};
             t.events.insert(t.events.end(), std::begin(late), std::end(late));
         });
     },
     {"イベントの時刻が範囲外です: 9001", "イベントの時刻が範囲外です: -1"}},
    {"SE gain not finite", [] {
         return with_sample([](Timeline& t) {
             t.events.push_back({EventEntry::Se{"a", 0, std::numeric_limits<double>::infinity()}});
         });
     },
     {"SE の gain_db が有限ではありません"}},
    {"fixed values", [] {
         return with_sample([](Timeline& t) {
             // Five fields are broken at once and each is reported. An upper-case A and a
             // 63-character digest both break the 64-character lower-case hex rule, as does 65
             // characters in the next case.
             t.normalize.target_lufs = std::numeric_limits<double>::quiet_NaN();
             t.sample_rate = 44100;
             t.script_sha256[0] = 'A';
             t.audio_sha256.pop_back();
             t.schema_version = 2;
         });
     },
     {"normalize.target_lufs が有限ではありません", "sample_rate は 48000 のはずです(44100)",
      "script_sha256 は 64 文字の小文字の16進のはずです", "audio_sha256 は 64 文字の小文字の16進のはずです",
      "schema_version が 2 です"}},
    {"digest too long", [] { return with_sample([](Timeline& t) { t.audio_sha256 += "0"; }); },
     {"audio_sha256 は 64 文字の小文字の16進のはずです"}},
    {"no scenes", [] { return with_sample([](Timeline& t) { t.scenes.clear(); }); },
     {"S01-L001: シーン S01 がありません", "S01-L002: シーン S01 がありません", "S02-L001: シーン S02 がありません"}},
};

TEST(TimelineValidation, EveryMessage)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make runs here, so each case gets its own document.
        EXPECT_EQ(validate_timeline(c.make()), c.messages);
    }
}

TEST(TimelineValidation, FileNamesCompareByTakeKey)
{
    Timeline t = sample_timeline();
    // take_name_key ignores case and zero padding, so s01_l001.WAV belongs to S01_L001. With a
    // track named a, the file must add .a after the take name.
    t.takes[0].files = {"s01_l001.WAV"};
    EXPECT_EQ(validate_timeline(t), Messages{});
    t.takes[0].tracks = {"a"};
    (*t.takes[0].trims)[0].track = "a";
    t.lines[0].track = "a";
    t.takes[0].files = {"S01_L001.a.wav"};
    EXPECT_EQ(validate_timeline(t), Messages{});
}

TEST(TimelineValidation, LinesFollowTheLaterOfTwoScenesWithOneId)
{
    Timeline t = one_scene();
    // Both scenes have ID S01, and lines are checked against the later one, which is silent with
    // index 2. The line is therefore reported as being in a silent scene even though the first
    // scene is not silent.
    t.scenes = {scene("S01", 1, 0, 500, {{"S01-C01", 0, 500, std::nullopt}}),
                scene("S01", 2, 500, 1000, {{"S01-C1", 500, 1000, std::nullopt}})};
    t.scenes[0].silent = false;
    t.cast = {{"a", "", std::nullopt}};
    t.takes = {{"S01_L001", {std::nullopt}, {}, std::nullopt, true, Reason::no_file}};
    t.lines = {{"S01-L001", "S01", "a", "", 0, 10, "S01_L001", std::nullopt, {}, {}, {}, {}, {}, {}, true,
                Reason::no_file}};
    EXPECT_EQ(validate_timeline(t),
              (Messages{"シーン ID が重複しています: S01", "S01-L001: 無言のシーン S01 に台詞があります"}));
}

TEST(TimelineValidation, Helpers)
{
    // A valid ID is S, digits, a dash, the given letter and digits, and the scene part is
    // returned.
    EXPECT_EQ(split_scene_prefixed_id("S01-C02", 'C'), "S01");
    EXPECT_EQ(split_scene_prefixed_id("S1-N1", 'N'), "S1");
    // Each fails for one reason: no digits after the letter or after S, trailing text, no dash,
    // lower-case letters, an extra part, a double dash, the wrong letter, or the empty string.
    for (const char* bad : {"S01-C", "S-C01", "S01-C01x", "S01C01", "s01-C01", "S01-c01", "S01-C01-C01", "S01--C01",
                            "S01-L01", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(split_scene_prefixed_id(bad, 'C'));
    }
    // The key lowercases ASCII letters and drops leading zeros from each digit run, so S01_L001
    // and s1_l1 match. A run of zeros keeps one 0, as S000 gives s0.
    EXPECT_EQ(take_name_key("S01_L001"), take_name_key("s1_l1"));
    EXPECT_EQ(take_name_key("S01_L001.Mic2"), take_name_key("s1_l01.mic2"));
    // Ä is outside ASCII and stays as it is, while B becomes b.
    EXPECT_EQ(take_name_key("S000_L0.ÄB"), "s0_l0.Äb");
    // A run of nines too long for a 64-bit integer is kept as written.
    EXPECT_EQ(take_name_key("x99999999999999999999999999"), "x99999999999999999999999999");
}

} // namespace
} // namespace qrn
