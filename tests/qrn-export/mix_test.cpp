#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"
#include "qrn-audio/sound_asset.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-export/bgm.hpp"
#include "qrn-export/mix.hpp"
#include "qrn-export/mix_sounds.hpp"

namespace qrn {
namespace {

MixLine line(std::int64_t start, std::size_t frames, StereoFrame value)
{
    return {start, std::vector<StereoFrame>(frames, value)};
}

MixInput input(std::vector<MixLine> lines, const std::vector<PlacedEvent>& cues, std::int64_t end)
{
    MixInput in;
    in.lines = std::move(lines);
    in.events = cues;
    in.sounds = load_mix_sounds(cues);
    in.bgm = BgmConfig{0.05, 0.05};
    in.end = end;
    in.master_ceiling_db = -1.0;
    return in;
}

std::string write_wav(const testing::TempDir& dir, const std::string& name, const test::WavSpec& spec)
{
    const auto path = dir / name;
    test::write_bytes(path, test::wav_bytes(spec));
    return path_to_utf8(path);
}

// Stereo float samples: left, right per frame.
test::WavSpec stereo_float(const std::vector<StereoFrame>& frames)
{
    std::vector<float> samples;
    for (const StereoFrame& f : frames) {
        samples.push_back(f.left);
        samples.push_back(f.right);
    }
    return {.tag = 3, .channels = 2, .bits = 32, .data = test::float_samples(samples)};
}

void expect_frame(const std::vector<StereoFrame>& track, std::size_t i, float left, float right, const char* what)
{
    ASSERT_LT(i, track.size()) << what;
    EXPECT_NEAR(track[i].left, left, 1e-6) << what << " left @" << i;
    EXPECT_NEAR(track[i].right, right, 1e-6) << what << " right @" << i;
}

// Three lines, a sound effect at the second line's start, and BGM started,
// stopped, restarted and crossfaded into another file.
TEST(MixTracks, SmallProjectMatchesHandComputedSamples)
{
    const testing::TempDir dir;
    const std::string se = write_wav(dir, "se.wav", {.data = test::int_samples(std::vector<std::int32_t>(1000, 16384), 2)});
    std::vector<StereoFrame> ramp;
    for (int j = 0; j < 1000; ++j) ramp.push_back({j / 1024.0f, -j / 1024.0f});
    const std::string a = write_wav(dir, "a.wav", stereo_float(ramp));
    const std::string b = write_wav(dir, "b.wav", stereo_float(std::vector<StereoFrame>(500, {0.25f, 0.125f})));

    const std::vector<PlacedEvent> cues{PlacedEvent::BgmStart{a, 0}, PlacedEvent::Se{se, 6000, -6.0}, PlacedEvent::BgmStop{12000},
                                     PlacedEvent::BgmStart{a, 15000}, PlacedEvent::BgmStart{b, 20000}};
    auto mixed = mix_tracks(input({line(0, 4800, {0.125f, 0.0625f}), line(6000, 4800, {0.25f, 0.25f}),
                                   line(10000, 2400, {-0.125f, 0.125f})},
                                  cues, 30000));
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    EXPECT_TRUE(mixed->warnings.empty());
    for (const auto* track : {&mixed->dialogue, &mixed->bgm, &mixed->se, &mixed->master})
        EXPECT_EQ(track->size(), 30000u);

    // The plan in frames: 0-12000; 15000-21200 fading out from 18800; 18800 on, fading in until 21200.
    const auto plan = plan_bgm_segments(cues, 30000 / 48000.0, 0.05, [](const std::string&) { return std::nullopt; });
    ASSERT_EQ(plan.size(), 3u);
    const auto frames = [](double s) { return static_cast<std::uint64_t>(s * 48000); };
    EXPECT_EQ(frames(plan[1].start_s), 15000u);
    EXPECT_EQ(frames(plan[1].dur_s), 6200u);
    EXPECT_EQ(frames(plan[1].fade_out_s), 2400u);
    EXPECT_EQ(frames(plan[2].start_s), 18800u);
    EXPECT_EQ(frames(plan[2].fade_in_s), 2400u);

    const float g = 0.3f;
    const float se_gain = 0.50118723f; // 10^(-6/20)
    struct Sample {
        std::size_t i;
        StereoFrame dialogue, bgm, se;
    };
    const Sample samples[] = {
        {100, {0.125f, 0.0625f}, {100 / 1024.0f * g, -100 / 1024.0f * g}, {0, 0}},
        // the 1000-frame file loops: frame 1500 plays its frame 500
        {1500, {0.125f, 0.0625f}, {500 / 1024.0f * g, -500 / 1024.0f * g}, {0, 0}},
        // SE frame 500 of 1000, faded over its whole length
        {6500, {0.25f, 0.25f}, {500 / 1024.0f * g, -500 / 1024.0f * g},
         {0.5f * 0.5f * se_gain, 0.5f * 0.5f * se_gain}},
        {10400, {0.125f, 0.375f}, {400 / 1024.0f * g, -400 / 1024.0f * g}, {0, 0}},
        {13000, {0, 0}, {0, 0}, {0, 0}}, // stopped
        {15500, {0, 0}, {500 / 1024.0f * g, -500 / 1024.0f * g}, {0, 0}},
        // mid-crossfade: A at 1 - 1500/2400, B at 1500/2400
        {20300, {0, 0},
         {300 / 1024.0f * 0.375f * g + 0.25f * 0.625f * g, -300 / 1024.0f * 0.375f * g + 0.125f * 0.625f * g},
         {0, 0}},
        {21300, {0, 0}, {0.25f * g, 0.125f * g}, {0, 0}},
        {29999, {0, 0}, {0.25f * g, 0.125f * g}, {0, 0}},
    };
    for (const Sample& s : samples) {
        expect_frame(mixed->dialogue, s.i, s.dialogue.left, s.dialogue.right, "dialogue");
        expect_frame(mixed->bgm, s.i, s.bgm.left, s.bgm.right, "bgm");
        expect_frame(mixed->se, s.i, s.se.left, s.se.right, "se");
        // Nothing reaches the ceiling, so the master is the plain sum.
        expect_frame(mixed->master, s.i, (s.dialogue.left + s.bgm.left) + s.se.left,
                     (s.dialogue.right + s.bgm.right) + s.se.right, "master");
    }
    // B's fade-in starts silent, where A's fade-out starts at full level; the
    // SE's last frame keeps 1/1000 of its level.
    expect_frame(mixed->bgm, 18800, 800 / 1024.0f * g, -800 / 1024.0f * g, "crossfade start");
    expect_frame(mixed->se, 6999, 0.5f * 0.001f * se_gain, 0.5f * 0.001f * se_gain, "se end");
    expect_frame(mixed->se, 7000, 0, 0, "after se");
}

// One decoded file serves every cue that names it: each SE cue gets exactly
// what its own faded copy of the file would give, and the BGM the file unfaded.
TEST(MixTracks, CuesNamingOneFileShareItBitForBit)
{
    const testing::TempDir dir;
    std::vector<StereoFrame> wave(3000);
    for (std::size_t j = 0; j < wave.size(); ++j)
        wave[j] = {0.5f * std::sin(0.01f * static_cast<float>(j)), 0.25f * std::cos(0.013f * static_cast<float>(j))};
    const std::string file = write_wav(dir, "shared.wav", stereo_float(wave));
    const std::vector<PlacedEvent> cues{PlacedEvent::Se{file, 100, -6.0}, PlacedEvent::BgmStart{file, 0},
                                        PlacedEvent::Se{file, 1500, 3.5}};
    auto mixed = mix_tracks(input({}, cues, 6000));
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    ASSERT_EQ(mixed->se.size(), 6000u);

    std::vector<StereoFrame> se(6000);
    for (const auto& [start, gain_db] : {std::pair<std::size_t, double>{100, -6.0}, {1500, 3.5}}) {
        std::vector<StereoFrame> copy = *read_wav_stereo_48k(file);
        const std::size_t n = copy.size();
        const std::size_t fade = std::min<std::size_t>(n, static_cast<std::size_t>(0.05 * 48000));
        for (std::size_t k = 0; k < fade; ++k) {
            const float w = 1.0f - static_cast<float>(k) / static_cast<float>(fade);
            copy[n - fade + k].left *= w;
            copy[n - fade + k].right *= w;
        }
        const float gain = std::pow(10.0f, static_cast<float>(gain_db) / 20.0f);
        for (std::size_t k = 0; k < n && start + k < se.size(); ++k) {
            se[start + k].left += copy[k].left * gain;
            se[start + k].right += copy[k].right * gain;
        }
    }
    EXPECT_EQ(mixed->se, se);
    // The stretch runs to the end, 6000 frames: the file twice, never faded.
    for (std::size_t i = 0; i < 6000; ++i)
        ASSERT_EQ(mixed->bgm[i], (StereoFrame{wave[i % 3000].left * BGM_GAIN, wave[i % 3000].right * BGM_GAIN})) << i;
}

TEST(MixTracks, TheMixReadsNoFile)
{
    const testing::TempDir dir;
    const std::string se = write_wav(dir, "se.wav", {.data = test::int_samples(std::vector<std::int32_t>(800, 9000), 2)});
    const std::string bgm = write_wav(dir, "bgm.wav", stereo_float(std::vector<StereoFrame>(700, {0.25f, 0.5f})));
    const std::vector<PlacedEvent> cues{PlacedEvent::BgmStart{bgm, 0}, PlacedEvent::Se{se, 300, -3.0},
                                        PlacedEvent::Se{se, 2000, 0.0}};
    const auto expected = mix_tracks(input({line(0, 2400, {0.1f, -0.1f})}, cues, 4800));
    ASSERT_TRUE(expected) << expected.error().to_string();

    MixInput loaded = input({line(0, 2400, {0.1f, -0.1f})}, cues, 4800);
    std::filesystem::remove(se);
    std::filesystem::remove(bgm);
    const auto mixed = mix_tracks(std::move(loaded));
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    EXPECT_TRUE(mixed->warnings.empty());
    EXPECT_EQ(mixed->dialogue, expected->dialogue);
    EXPECT_EQ(mixed->bgm, expected->bgm);
    EXPECT_EQ(mixed->se, expected->se);
    EXPECT_EQ(mixed->master, expected->master);
}

TEST(MixTracks, CuesWhoseFilesWereNeverLoadedAreOurOwnFault)
{
    const std::vector<PlacedEvent> cues{PlacedEvent::Se{"se.wav", 0, 0.0}};
    MixInput in = input({}, {}, 100);
    in.events = cues;
    const auto mixed = mix_tracks(std::move(in));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().kind(), ErrorKind::Internal);
}

TEST(MixTracks, MasterIsLimitedAndStemsAreNot)
{
    auto mixed = mix_tracks(input({line(1000, 2000, {0.95f, -1.2f})}, {}, 48000));
    ASSERT_TRUE(mixed);
    const float ceiling = static_cast<float>(std::pow(10.0, -1.0 / 20.0));
    for (const StereoFrame& f : mixed->master) {
        ASSERT_LE(std::abs(f.left), ceiling);
        ASSERT_LE(std::abs(f.right), ceiling);
    }
    EXPECT_EQ(mixed->dialogue[1500], (StereoFrame{0.95f, -1.2f}));
    EXPECT_LT(mixed->master[1500].left, 0.95f * ceiling / 1.2f + 1e-6f);
    EXPECT_EQ(mixed->master[0], (StereoFrame{0, 0}));
}

TEST(MixTracks, NothingToMixGivesSilenceOfThePlacementLength)
{
    for (std::int64_t end : {std::int64_t{2400}, std::int64_t{-5}}) {
        auto mixed = mix_tracks(input({}, {}, end));
        ASSERT_TRUE(mixed);
        const std::size_t n = end < 0 ? 0 : static_cast<std::size_t>(end);
        for (const auto* track : {&mixed->dialogue, &mixed->bgm, &mixed->se, &mixed->master}) {
            ASSERT_EQ(track->size(), n);
            EXPECT_TRUE(std::all_of(track->begin(), track->end(), [](const StereoFrame& f) { return f == StereoFrame{0, 0}; }));
        }
        EXPECT_TRUE(mixed->warnings.empty());
    }
}

TEST(MixTracks, LineBeforeZeroIsLaidWholeFromZero)
{
    std::vector<StereoFrame> frames{{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}};
    auto mixed = mix_tracks(input({{-100, frames}}, {}, 0));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->dialogue, frames);
}

TEST(MixTracks, UnreadableFilesAreWarnedAboutAndTakePartInThePlan)
{
    const testing::TempDir dir;
    const std::string missing_se = path_to_utf8(dir / "no-se.wav");
    const std::string missing_bgm = path_to_utf8(dir / "no-bgm.wav");
    // One frame at 192 kHz resamples to nothing.
    const std::string tiny = write_wav(dir, "tiny.wav", {.rate = 192000, .data = test::int_samples({1000}, 2)});
    const std::vector<PlacedEvent> cues{PlacedEvent::Se{missing_se, 0, 0.0},     PlacedEvent::Se{missing_se, 100, 0.0},
                                     PlacedEvent::BgmStart{missing_bgm, 0},    PlacedEvent::BgmStart{tiny, 200},
                                     PlacedEvent::BgmStart{missing_bgm, 4800}};
    auto mixed = mix_tracks(input({line(0, 480, {0.1f, 0.1f})}, cues, 4800));
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    ASSERT_EQ(mixed->warnings.size(), 4u);
    EXPECT_EQ(mixed->warnings[0].rfind("SE を読めません（無視します）: " + missing_se + ": ", 0), 0u);
    EXPECT_EQ(mixed->warnings[1].rfind("SE を読めません（無視します）: " + missing_se + ": ", 0), 0u);
    EXPECT_EQ(mixed->warnings[2].rfind("BGM を読めません（無視します）: " + missing_bgm + ": ", 0), 0u);
    EXPECT_EQ(mixed->warnings[3], "BGM を読めません（無視します）: " + tiny + ": 空の音声ファイル");
    // The last cue starts at the end with an unreadable file: 30 s of silence.
    EXPECT_EQ(mixed->master.size(), 4800u + 30u * 48000u);
    EXPECT_TRUE(std::all_of(mixed->bgm.begin(), mixed->bgm.end(), [](const StereoFrame& f) { return f == StereoFrame{0, 0}; }));
}

TEST(MixTracks, LastBgmAtTheEndLengthensTheTracksByItsFile)
{
    const testing::TempDir dir;
    // 2 s at 1 kHz.
    const std::string bgm = write_wav(dir, "bgm.wav", {.rate = 1000, .data = test::int_samples(std::vector<std::int32_t>(2000, 8192), 2)});
    const std::vector<PlacedEvent> cues{PlacedEvent::BgmStart{bgm, 4800}};
    auto mixed = mix_tracks(input({}, cues, 4800));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->dialogue.size(), 4800u + 96000u);
    EXPECT_NEAR(mixed->bgm[50000].left, 0.25f * BGM_GAIN, 1e-3);
}

TEST(MixTracks, RefusesWhatWouldPassTheLimits)
{
    const testing::TempDir dir;
    // Header lengths only: 3601 frames at 1 Hz is over an hour; 300 at 100 Hz is 3 s.
    const std::string hour = write_wav(dir, "hour.wav", {.rate = 1, .bits = 8, .data = std::vector<std::uint8_t>(3601, 128)});
    const std::string three = write_wav(dir, "three.wav", {.rate = 100, .bits = 8, .data = std::vector<std::uint8_t>(300, 128)});
    const std::string missing = path_to_utf8(dir / "missing.wav");
    std::vector<StereoFrame> nan_frames(10, {0.1f, 0.1f});
    nan_frames[4].right = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        std::string name;
        MixInput in;
        std::vector<PlacedEvent> cues;
        std::string message;
    };
    const auto ceiling = [](double db) {
        MixInput in = input({}, {}, 0);
        in.master_ceiling_db = db;
        return in;
    };
    std::vector<Case> cases;
    cases.push_back({"ceiling above 0", ceiling(0.5), {}, "マスターの天井が不正です（有限で 0dB 以下が必要）: 0.5"});
    cases.push_back({"ceiling NaN", ceiling(std::numeric_limits<double>::quiet_NaN()), {},
                     "マスターの天井が不正です（有限で 0dB 以下が必要）: NaN"});
    cases.push_back({"end", input({}, {}, 172'800'001), {}, "配置の終わりが上限を超えています: 172800001"});
    cases.push_back({"line start", input({line(172'800'001, 1, {0, 0})}, {}, 0), {},
                     "台詞の配置が上限（172800000 サンプル）を超えています"});
    cases.push_back({"line end", input({line(172'799'999, 2, {0, 0})}, {}, 0), {},
                     "台詞の配置が上限（172800000 サンプル）を超えています"});
    cases.push_back({"cue start", input({}, {}, 0), {PlacedEvent::BgmStop{172'800'001}},
                     "イベントの開始が上限（172800000 サンプル）を超えています: 172800001"});
    cases.push_back({"file over an hour", input({}, {}, 0), {PlacedEvent::BgmStart{hour, 0}},
                     "音声ファイルが長すぎます（上限 1 時間）: " + hour});
    cases.push_back({"SE ending past an hour", input({}, {}, 0), {PlacedEvent::Se{three, 172'700'000, 0.0}},
                     "SE の終わりが上限（1 時間）を超えます: " + three});
    cases.push_back({"NaN in a line", input({{5, nan_frames}}, {}, 0), {},
                     "台詞の音声に NaN/無限大が含まれています（開始サンプル 5）"});
    cases.push_back({"planned past an hour", input({}, {}, 172'799'000), {PlacedEvent::BgmStart{missing, 172'799'000}},
                     "音声が長すぎます: 174239000 サンプル（上限 172800000）"});
    for (Case& c : cases) {
        c.in.events = c.cues;
        c.in.sounds = load_mix_sounds(c.cues);
        const auto mixed = mix_tracks(std::move(c.in));
        ASSERT_FALSE(mixed) << c.name;
        EXPECT_EQ(mixed.error().to_string(), c.message) << c.name;
    }
    EXPECT_TRUE(mix_tracks(ceiling(0.0)));
    EXPECT_TRUE(mix_tracks(ceiling(-0.0)));
}

} // namespace
} // namespace qrn
