/*
 * Exercises the voice processor end to end: building it from AudioConfig with validation and a
 * calibration run, spatializing single lines into stereo frames, and the helpers that choose a
 * room and place the direct sound and reflections. A processor built once from default settings
 * serves the tests that only read it. Tests that count cache entries or need dry settings
 * construct their own VoiceProcessor. Error texts are compared in full, so their wording and the
 * way numbers, NaN and inf are printed are part of what is checked.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qrn-audio/loudness.hpp"
#include "qrn-audio/microphones.hpp"
#include "qrn-audio/processor.hpp"

namespace qrn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns a sine at hz, sampled at 48 kHz with the given amplitude. Its sample 0 is 0, which the
// onset and length checks below rely on.
std::vector<float> tone(std::size_t n, double hz = 440.0, double level = 0.5)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    return out;
}

// Returns the index of the first frame whose chosen channel, picked through a member pointer, is
// nonzero. Returns frames.size() when that channel is silent throughout.
std::size_t first_nonzero(const std::vector<StereoFrame>& frames, float StereoFrame::*channel)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].*channel != 0.0f) return i;
    return frames.size();
}

double peak(const std::vector<StereoFrame>& frames, float StereoFrame::*channel)
{
    double p = 0.0;
    for (const StereoFrame& f : frames) p = std::max(p, double(std::abs(f.*channel)));
    return p;
}

// Settings that keep a line to its direct sound: no reflections, no
// late reverberation.
AudioConfig dry_settings()
{
    AudioConfig s;
    s.early_reflections.enabled = false;
    s.reverb_wet = 0.0;
    return s;
}

TEST(BuildVoiceProcessor, RefusesBadSettingsWithTheFirstProblem)
{
    struct Case {
        void (*change)(AudioConfig&);
        std::string message;
    };
    // Each case breaks one or two fields of the default settings. Where two are broken, the
    // expected text names only the first one checked, so sound_speed is reported before
    // microphone_spacing and room_dims_max before room_dims_min.
    const Case cases[] = {
        {[](AudioConfig& s) { s.reference_dist = 0; }, "[audio] reference_dist は 0 より大きい有限の値にしてください: 0"},
        {[](AudioConfig& s) { s.sound_speed = kNaN; }, "[audio] sound_speed は 0 より大きい有限の値にしてください: NaN"},
        {[](AudioConfig& s) {
             s.sound_speed = -1;
             s.microphone_spacing = kInf;
         },
         "[audio] sound_speed は 0 より大きい有限の値にしてください: -1"},
        {[](AudioConfig& s) { s.microphone_spacing = 1.5; }, "[audio] microphone_spacing は 1 m 以下にしてください: 1.5"},
        {[](AudioConfig& s) { s.air_absorption_coeff = kInf; }, "[audio] air_absorption_coeff が有限の値ではありません: inf"},
        {[](AudioConfig& s) { s.early_reflections.listener_offset[1] = -kInf; },
         "[audio] listener_offset[1] が有限の値ではありません: -inf"},
        {[](AudioConfig& s) {
             s.early_reflections.room_dims_max[1] = kNaN;
             s.early_reflections.room_dims_min[2] = kNaN;
         },
         "[audio] room_dims_max が有限の値ではありません: NaN"},
        {[](AudioConfig& s) { s.early_reflections.side_walls.absorption_cutoff_hz = kNaN; },
         "[audio] absorption_cutoff_hz が有限の値ではありません: NaN"},
        {[](AudioConfig& s) { s.reverb_wet = -0.5; }, "[audio] reverb_wet は 0 以上にしてください: -0.5"},
        {[](AudioConfig& s) { s.room_size = 1.25; }, "[audio] room_size は 0〜1 にしてください: 1.25"},
        {[](AudioConfig& s) { s.mic_directivity = -0.1; }, "[audio] mic_directivity は 0〜1 にしてください: -0.1"},
    };
    for (const Case& c : cases) {
        AudioConfig settings;
        c.change(settings);
        const auto built = build_voice_processor(settings);
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error().to_string(), c.message);
    }
}

TEST(BuildVoiceProcessor, CalibrationFailureKeepsItsCause)
{
    AudioConfig settings;
    // A 5 cm room width passes field validation but makes the calibration run fail. The error
    // keeps two links: the outer calibration message first and the room-size cause second.
    settings.early_reflections.room_dims_min = {0.05, 5.0, 3.0};
    settings.early_reflections.room_dims_max = {0.05, 45.0, 18.0};
    const auto built = build_voice_processor(settings);
    ASSERT_FALSE(built);
    ASSERT_EQ(built.error().chain().size(), 2u);
    EXPECT_EQ(built.error().chain()[0], "較正信号の処理に失敗しました(reference_dist=1 などの設定を確認してください)");
    EXPECT_EQ(built.error().chain()[1].rfind("部屋が小さすぎます", 0), 0u);
}

class VoiceProcessorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto built = build_voice_processor(AudioConfig{});
        ASSERT_TRUE(built) << built.error().to_string();
        // The suite keeps the released processor through a raw pointer and deletes it in
        // TearDownTestSuite. Every TEST_F here shares that one processor, including its caches.
        processor_ = std::move(*built).release();
    }
    static void TearDownTestSuite()
    {
        delete processor_;
        processor_ = nullptr;
    }
    static VoiceProcessor* processor_;
};

VoiceProcessor* VoiceProcessorTest::processor_ = nullptr;

TEST_F(VoiceProcessorTest, ReferenceLineComesOutAsLoudAsItWentIn)
{
    const auto signal = calibration_signal(CALIBRATION_SEED);
    RoomSettings room;
    room.reverb_wet = 0.0;
    const auto out = process_voice(*processor_, signal, calibration_reference_line(1.0), room);
    ASSERT_TRUE(out);
    // Passes the calibration signal through the reference line with reverb off and expects the
    // stereo output's loudness to match the mono input's within 1e-4. The reference gain that
    // achieves this is positive and not 1.
    EXPECT_NEAR(*loudness_stereo(*out), *loudness_mono(signal), 1e-4);
    EXPECT_GT(processor_->reference_gain, 0.0);
    EXPECT_NE(processor_->reference_gain, 1.0);
}

TEST_F(VoiceProcessorTest, DefaultRoomLineHasItsLengthAndIsRepeatable)
{
    const auto input = tone(4800);
    const auto a = process_voice(*processor_, input, CastDef{}, RoomSettings{});
    const auto b = process_voice(*processor_, input, CastDef{}, RoomSettings{});
    ASSERT_TRUE(a && b);
    // Both runs use the shared processor, so identical frames show that a second call through the
    // filled caches gives the same result as the first.
    EXPECT_EQ(*a, *b);
    // The longest tap offset of the default room, plus 12873 decay and 567 pre-delay samples.
    const auto direct = direct_sound(processor_->settings, CastDef{}, 1.0);
    const RoomGeometry room{0, 0, 6.1, 9.0, 4.5, 1.2};
    std::uint64_t spread = 0;
    for (const ReflectionPath& p :
         reflection_paths(processor_->settings, room, 1.0, 0.0, 1.2, direct->base_gain, direct->first_arrival()))
        spread = std::max({spread, p.left_offset, p.right_offset});
    EXPECT_GT(spread, 0u);
    // For comparison, late_reverb_ir gives 12873 samples for 0.2682 s: 0.2682 × 48000 = 12873.6,
    // truncated.
    EXPECT_EQ(a->size(), 4800 + spread + 12873 + 567);
    EXPECT_NEAR(a->front().left, 0.0f, 1e-6); // the first sample of a sine is 0
    // Sample 1 already carrying the tone shows that the earliest arrival is aligned to frame 0,
    // with no leading silence.
    EXPECT_GT(std::abs((*a)[1].left), 1e-3);
}

TEST_F(VoiceProcessorTest, PositivePanIsLouderAndEarlierOnTheRight)
{
    VoiceProcessor dry(dry_settings());
    CastDef cast;
    cast.pan = 45.0;
    cast.distance = 2.0;
    const auto out = spatialize_line(dry, tone(4800), cast, RoomSettings{}, 1.0);
    ASSERT_TRUE(out);
    const auto direct = direct_sound(dry.settings, cast, 1.0);
    ASSERT_TRUE(direct);
    EXPECT_GT(direct->left_arrival, direct->right_arrival);
    // The earlier right arrival starts at frame 0, so its first nonzero frame is 1, the sine's
    // sample 1. The left onset lags by the difference between the two arrivals, and in dry
    // settings that difference is the only length the output gains.
    EXPECT_EQ(first_nonzero(*out, &StereoFrame::right), 1u);
    EXPECT_EQ(first_nonzero(*out, &StereoFrame::left), direct->left_arrival - direct->right_arrival + 1);
    EXPECT_GT(peak(*out, &StereoFrame::right), peak(*out, &StereoFrame::left));
    EXPECT_EQ(out->size(), 4800 + direct->left_arrival - direct->right_arrival);
}

TEST_F(VoiceProcessorTest, DirectSoundIsTheGainedInputWithoutAirAbsorption)
{
    AudioConfig settings = dry_settings();
    settings.air_absorption_coeff = 0.0;
    VoiceProcessor dry(settings);
    const auto input = tone(1000);
    const auto out = spatialize_line(dry, input, CastDef{}, RoomSettings{}, 2.0);
    ASSERT_TRUE(out);
    const auto direct = direct_sound(settings, CastDef{}, 2.0);
    // Equal input and output lengths show the default cast adds no gap between arrivals. Exact
    // per-sample equality shows that with air absorption 0 only the two channel gains touch the
    // samples.
    ASSERT_EQ(out->size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ((*out)[i].left, input[i] * direct->left_gain) << i;
        ASSERT_EQ((*out)[i].right, input[i] * direct->right_gain) << i;
    }
}

TEST_F(VoiceProcessorTest, SourceBetweenTheMicrophonesCountsAsTenCentimetres)
{
    AudioConfig settings = dry_settings();
    settings.microphone_spacing = 0.1;
    CastDef cast;
    cast.distance = 0.0;
    const auto direct = direct_sound(settings, cast, 1.0);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->left.distance, 0.05);
    EXPECT_EQ(direct->right.distance, 0.05);
    // Each microphone sits 0.05 m from the source, yet the gain uses 1.0 / 0.1, a factor of 10 on
    // base_gain times directivity. So the distance used for gain is held at 0.1 m.
    EXPECT_EQ(direct->left_gain, static_cast<float>(direct->base_gain * 1.0 / 0.1 * direct->left_directivity));
}

TEST_F(VoiceProcessorTest, SceneDimensionsCountOnlyAllThreeTogether)
{
    const auto input = tone(2400);
    RoomSettings width_only;
    width_only.room_w = 30.0;
    const auto plain = process_voice(*processor_, input, CastDef{}, RoomSettings{});
    const auto with_width = process_voice(*processor_, input, CastDef{}, width_only);
    ASSERT_TRUE(plain && with_width);
    // A scene width on its own leaves the output identical to the default room. Only once depth
    // and height are also set does room_geometry take the scene's values.
    EXPECT_EQ(*plain, *with_width);

    RoomSettings whole = width_only;
    whole.room_d = 20.0;
    whole.room_h = 5.0;
    const auto geometry = room_geometry(processor_->settings, whole, 0.1);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 30.0);
    EXPECT_EQ(geometry->depth, 20.0);
}

TEST_F(VoiceProcessorTest, RoomChoicePrefersRoleThenSceneThenSettings)
{
    const AudioConfig& s = processor_->settings;
    CastDef cast;
    RoomSettings room;
    // Room size is taken from the role's room map first (0.8), then the scene (0.5), then settings
    // (0.1). wet_scale is chosen in the same order.
    EXPECT_EQ(choose_room(s, cast, room)->size, 0.1);
    room.room_size = 0.5;
    room.reverb_wet = 0.25;
    EXPECT_EQ(choose_room(s, cast, room)->size, 0.5);
    EXPECT_EQ(choose_room(s, cast, room)->wet_scale, 0.25);
    cast.room["room_size"] = 0.8;
    cast.room["reverb_wet"] = 2.0;
    EXPECT_EQ(choose_room(s, cast, room)->size, 0.8);
    EXPECT_EQ(choose_room(s, cast, room)->wet_scale, 2.0);
    // The geometry follows the scene's size even when the role gives one.
    EXPECT_EQ(room_geometry(s, room, 0.8)->width, 4.0 + 0.5 * 21.0);
    // Once the scene size is cleared, the passed size 0.8 applies: width 4.0 + 0.8 × 21.0 = 20.8,
    // against 14.5 with the scene's 0.5.
    room.room_size.reset();
    EXPECT_EQ(room_geometry(s, room, 0.8)->width, 4.0 + 0.8 * 21.0);
    // A listener offset from the scene replaces both settings values.
    room.listener_dy = 1.5;
    const auto moved = room_geometry(s, room, 0.8);
    EXPECT_EQ(moved->dx, 0.0);
    EXPECT_EQ(moved->dy, 1.5);
}

TEST_F(VoiceProcessorTest, RefusesBadLinesBeforeAnyWork)
{
    struct Case {
        std::vector<float> samples;
        CastDef cast;
        RoomSettings room;
        double gain;
        std::string message;
    };
    // Each of these helpers builds a default CastDef or RoomSettings and applies one change, so
    // every case differs from a valid line in a single field.
    const auto with = [](auto change) {
        CastDef c;
        change(c);
        return c;
    };
    const auto in = [](auto change) {
        RoomSettings r;
        change(r);
        return r;
    };
    const std::vector<float> ok(100, 0.1f);
    // Every case must fail on validation alone. A negative width gets the same too-small text as a
    // narrow depth. A 1e12 m distance is finite but is refused because its propagation delay would
    // exceed an hour.
    const Case cases[] = {
        {{}, {}, {}, 1.0, "音声データが空です(0サンプル)"},
        {{0.1f, std::numeric_limits<float>::quiet_NaN()}, {}, {}, 1.0, "音声データに NaN または無限大が含まれています"},
        {ok, with([](auto& c) { c.pan = kNaN; }), {}, 1.0, "pan が有限の値ではありません: NaN"},
        {ok, with([](auto& c) { c.distance = kInf; }), {}, 1.0, "distance が有限の値ではありません: inf"},
        {ok, with([](auto& c) { c.height = -kInf; }), {}, 1.0, "height が有限の値ではありません: -inf"},
        {ok, with([](auto& c) { c.height_offset = kNaN; }), {}, 1.0, "height_offset が有限の値ではありません: NaN"},
        {ok, {}, {}, kInf, "基準ゲイン が有限の値ではありません: inf"},
        {ok, with([](auto& c) { c.room["room_size"] = kInf; }), {}, 1.0, "room_size が有限の値ではありません: inf"},
        {ok, {}, in([](auto& r) { r.reverb_wet = -1.0; }), 1.0, "reverb_wet は 0 以上の有限の値にしてください: -1"},
        {ok, {}, in([](auto& r) { r.listener_z = kNaN; }), 1.0, "部屋の寸法または聴取位置が有限の値ではありません"},
        {ok, {}, in([](auto& r) {
             r.room_w = 6.0;
             r.room_d = 0.08;
             r.room_h = 3.0;
         }),
         1.0, "部屋が小さすぎます(幅・奥行き・高さはそれぞれ 0.1 m 以上にしてください): 6 × 0.08 × 3 m"},
        {ok, {}, in([](auto& r) {
             r.room_w = -6.0;
             r.room_d = 8.0;
             r.room_h = 3.0;
         }),
         1.0, "部屋が小さすぎます(幅・奥行き・高さはそれぞれ 0.1 m 以上にしてください): -6 × 8 × 3 m"},
        {ok, with([](auto& c) { c.distance = 1e12; }), {}, 1.0,
         "距離が大きすぎます(伝搬遅延が 3600 秒を超えます): 1000000000000 m"},
    };
    for (const Case& c : cases) {
        const auto out = spatialize_line(*processor_, c.samples, c.cast, c.room, c.gain);
        ASSERT_FALSE(out) << c.message;
        EXPECT_EQ(out.error().to_string(), c.message);
    }
}

// Only the reflections need the room to hold the 5 cm margins: without them
// a tiny or even negative room still places the line.
TEST_F(VoiceProcessorTest, TinyRoomIsRefusedOnlyWithReflections)
{
    // The shared processor has reflections on, so a room of 5 cm on each side is refused.
    RoomSettings tiny;
    tiny.room_w = 0.05;
    tiny.room_d = 0.05;
    tiny.room_h = 0.05;
    const auto out = spatialize_line(*processor_, tone(480), CastDef{}, tiny, 1.0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(),
              "部屋が小さすぎます(幅・奥行き・高さはそれぞれ 0.1 m 以上にしてください): 0.05 × 0.05 × 0.05 m");
    AudioConfig reverb_only;
    reverb_only.early_reflections.enabled = false;
    VoiceProcessor dry(dry_settings());
    VoiceProcessor reverberant(reverb_only);
    // Neither the dry processor nor the one with only late reverb checks the room size. Widths of
    // 5 cm and even -6 m still yield at least the input's 480 frames.
    for (VoiceProcessor* without : {&dry, &reverberant}) {
        for (const double width : {0.05, -6.0}) {
            tiny.room_w = width;
            const auto placed = spatialize_line(*without, tone(480), CastDef{}, tiny, 1.0);
            ASSERT_TRUE(placed) << placed.error().to_string();
            EXPECT_GE(placed->size(), 480u);
        }
    }
    tiny.room_w = 0.05;
    tiny.room_w = tiny.room_d = tiny.room_h = 0.1; // the smallest room that holds the margins
    EXPECT_TRUE(spatialize_line(*processor_, tone(480), CastDef{}, tiny, 1.0));
}

TEST_F(VoiceProcessorTest, OutputBeyondAnHourIsRefused)
{
    AudioConfig settings = dry_settings();
    settings.microphone_spacing = 1.0;
    VoiceProcessor dry(settings);
    CastDef far;
    far.pan = 90.0; // 141 samples between the two arrivals
    // The input is 100 samples under the limit. The 141-sample gap between the arrivals puts the
    // output 41 over it, so the refusal comes from the output length, not the input.
    const std::vector<float> hour(MAX_TRACK_SAMPLES - 100, 0.0f);
    const auto out = spatialize_line(dry, hour, far, RoomSettings{}, 1.0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "出力が長すぎます(上限 172800000 サンプル = 3600 秒)");
}

TEST_F(VoiceProcessorTest, WetScaleZeroTurnsTheLateReverberationOff)
{
    VoiceProcessor fresh(AudioConfig{});
    CastDef cast;
    cast.room["reverb_wet"] = 0.0;
    const auto out = spatialize_line(fresh, tone(4800), cast, RoomSettings{}, 1.0);
    ASSERT_TRUE(out);
    // A fresh processor starts with empty caches. Both staying empty shows that a wet scale of 0
    // builds neither a reverb response nor a compensation gain, and the output stays shorter than
    // input plus decay.
    EXPECT_EQ(fresh.ir_cache.size(), 0u);
    EXPECT_EQ(fresh.compensation_cache.size(), 0u);
    EXPECT_LT(out->size(), 4800u + 12873u);
}

TEST_F(VoiceProcessorTest, TinyWetRatioKeepsTheTailButNoCompensation)
{
    VoiceProcessor fresh(AudioConfig{});
    CastDef cast;
    cast.room["reverb_wet"] = 0.01; // raw ≈ 0.0044: rounds to 0
    const auto out = spatialize_line(fresh, tone(4800), cast, RoomSettings{}, 1.0);
    ASSERT_TRUE(out);
    // The tail is still built and appended: one cache entry appears and the output is longer than
    // input plus decay and pre-delay. No compensation entry is made.
    EXPECT_EQ(fresh.ir_cache.size(), 1u);
    EXPECT_EQ(fresh.compensation_cache.size(), 0u);
    EXPECT_GT(out->size(), 4800u + 12873u + 567u);
    EXPECT_EQ(out->back(), (StereoFrame{0.0f, 0.0f}));
}

TEST_F(VoiceProcessorTest, ReverberationTimeStaysWithinItsBounds)
{
    const AudioConfig& s = processor_->settings;
    RoomAcoustics small;
    small.rt60 = 0.01;
    small.wet_base = 0.5;
    // plan_reverb holds q between 0.05 and 12, so 0.01 is raised and 40 is cut to those bounds. It
    // caps wet at 0.9, the highest ratio convolve_reverb accepts, so wet_base 1.0 with a factor of
    // 5 lands there.
    EXPECT_EQ(plan_reverb(s, small, 1.0, 1.0).q, 0.05);
    RoomAcoustics huge = small;
    huge.rt60 = 40.0;
    EXPECT_EQ(plan_reverb(s, huge, 1.0, 1.0).q, 12.0);
    RoomAcoustics wet = small;
    wet.wet_base = 1.0;
    EXPECT_EQ(plan_reverb(s, wet, 5.0, 1.0).wet, 0.9);
}

TEST_F(VoiceProcessorTest, ReflectionsFollowTheSurfaces)
{
    AudioConfig s;
    s.early_reflections.floor.reflection_coeff = 0.0;          // no floor tap...
    s.early_reflections.ceiling.absorption_cutoff_hz = 23999.0; // ...and an unfiltered ceiling
    const RoomGeometry room{0, 0, 6.1, 9.0, 4.5, 1.2};
    const auto direct = direct_sound(s, CastDef{}, 1.0);
    const auto paths = reflection_paths(s, room, 1.0, 0.0, 1.2, direct->base_gain, direct->first_arrival());
    // With the floor coefficient at 0 the floor path is dropped, leaving five paths with the
    // ceiling first. The 23999 Hz cutoff leaves the ceiling path without a surface filter.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_FALSE(paths[0].surface_filter); // the ceiling
    EXPECT_TRUE(paths[1].surface_filter);
    // Straight ahead, the side walls mirror each other.
    EXPECT_EQ(paths[1].left_offset, paths[2].right_offset);
    EXPECT_EQ(paths[1].left_gain, paths[2].right_gain);
    // The floor still absorbs fully.
    const auto a = room_acoustics(s, room);
    const auto b = room_acoustics(AudioConfig{}, room);
    // Zeroing the floor coefficient raises absorption by exactly 0.25 × 6.1 × 9.0 = 13.725.
    EXPECT_NEAR(a->absorption - b->absorption, 0.25 * 6.1 * 9.0, 1e-9);

    const auto input = tone(960);
    // early_reflections returns one tap per path with the same offsets, each tap holding as many
    // samples as the input.
    const auto taps = early_reflections(input, s, room, 1.0, 0.0, 1.2, direct->base_gain, direct->first_arrival());
    ASSERT_EQ(taps.size(), 5u);
    EXPECT_EQ(taps[1].left_offset, paths[1].left_offset);
    EXPECT_EQ(taps[1].samples.size(), input.size());

    s.early_reflections.enabled = false;
    // With reflections disabled there are no paths, whatever gains are passed.
    EXPECT_TRUE(reflection_paths(s, room, 1.0, 0.0, 1.2, 1.0, 0).empty());
}

} // namespace
} // namespace qrn
