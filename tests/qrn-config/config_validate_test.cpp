/*
 * Checks validate_config by starting from the built-in configuration, changing one or more fields,
 * and comparing the exact list of messages it returns. Every case starts from builtin_config(),
 * which must itself validate with no messages, so an empty expected list means the change is
 * accepted. Helper functions build the expected text of the recurring message forms. The table
 * test probes each bound just inside and just outside. Later tests cover preset and bitrate
 * spelling, colour keys, the order of many problems, the subtitle room rule, and parse_hex_color
 * on its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qrn-config/config_load.hpp"
#include "qrn-config/config_validate.hpp"

namespace qrn {
namespace {

using Messages = std::vector<std::string>;

// NaN fails every range check and is printed as "NaN"; INF and its negation are printed as "inf"
// and "-inf".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// One table row: a label shown on failure, a change applied to a fresh built-in Config, and the
// messages expected in order. An empty list means the change is valid.
struct BoundCase {
    std::string name;
    std::function<void(Config&)> change;
    Messages expected;
};

// Message for an out-of-range render key. lo and hi are passed as the text the validator prints,
// as in range("fps", "1", "120", "0").
std::string range(const std::string& key, const std::string& lo, const std::string& hi, const std::string& value)
{
    return "render." + key + " は " + lo + "〜" + hi + " にしてください: " + value;
}

// Same form as range, for keys that must also be even; odd values inside the bounds get it too, as
// width 17 shows.
std::string even(const std::string& key, const std::string& lo, const std::string& hi, const std::string& value)
{
    return "render." + key + " は " + lo + "〜" + hi + " の偶数にしてください: " + value;
}

// Message for audio keys that must be finite and above zero; zero, negative zero, NaN and both
// infinities all produce it.
std::string positive(const std::string& key, const std::string& value)
{
    return "[audio] " + key + " は 0 より大きい有限の値で指定してください: " + value;
}

// Message for ratios that must lie above zero and at most one.
std::string ratio(const std::string& key, const std::string& value)
{
    return "render." + key + " は 0 より大きく 1 以下にしてください: " + value;
}

// Expected prefix for a rejected preset, with the bad value appended; an empty preset leaves the
// text ending right after the colon and space.
const std::string PRESET_MESSAGE =
    "render.preset は ultrafast superfast veryfast faster fast medium slow slower veryslow のどれかにしてください: ";
// Expected prefix for a rejected bitrate, with the bad value appended.
const std::string BITRATE_MESSAGE = "render.audio_bitrate は 2〜4 桁の数字に k を付けた形(例 192k)にしてください: ";

// Each bound of every check, on both sides, against the built-in values.
TEST(ValidateConfig, ChecksEachBoundOnBothSides)
{
    // Bounds are inclusive: the value at each edge passes and the value just past it fails.
    // Negative zero passes the lower bound of 0 for line_spacing, yet fails reference_dist, which
    // needs a value strictly above zero and prints "-0". The smallest denormal passes both
    // strict-above-zero checks. 7.99f is expected to print at float precision, and 1e-7 to print
    // as 0.0000001 with no exponent.
    const std::vector<BoundCase> cases = {
        {"target_lufs -40", [](Config& c) { c.normalize.target_lufs = -40; }, {}},
        {"target_lufs -40.1", [](Config& c) { c.normalize.target_lufs = -40.1; },
         {"[normalize] target_lufs は -40〜-10 の範囲で指定してください: -40.1"}},
        {"target_lufs -10", [](Config& c) { c.normalize.target_lufs = -10; }, {}},
        {"target_lufs -9.9", [](Config& c) { c.normalize.target_lufs = -9.9; },
         {"[normalize] target_lufs は -40〜-10 の範囲で指定してください: -9.9"}},
        {"target_lufs NaN", [](Config& c) { c.normalize.target_lufs = NaN; },
         {"[normalize] target_lufs は -40〜-10 の範囲で指定してください: NaN"}},
        {"max_boost_db 0", [](Config& c) { c.normalize.max_boost_db = 0; }, {}},
        {"max_boost_db -0.5", [](Config& c) { c.normalize.max_boost_db = -0.5; },
         {"[normalize] max_boost_db は 0〜48 の範囲で指定してください: -0.5"}},
        {"max_boost_db 48", [](Config& c) { c.normalize.max_boost_db = 48; }, {}},
        {"max_boost_db 48.5", [](Config& c) { c.normalize.max_boost_db = 48.5; },
         {"[normalize] max_boost_db は 0〜48 の範囲で指定してください: 48.5"}},
        {"max_cut_db 0", [](Config& c) { c.normalize.max_cut_db = 0; }, {}},
        {"max_cut_db -3", [](Config& c) { c.normalize.max_cut_db = -3; },
         {"[normalize] max_cut_db は 0〜48 の範囲で指定してください: -3"}},
        {"max_cut_db 48", [](Config& c) { c.normalize.max_cut_db = 48; }, {}},
        {"max_cut_db 48.1", [](Config& c) { c.normalize.max_cut_db = 48.1; },
         {"[normalize] max_cut_db は 0〜48 の範囲で指定してください: 48.1"}},
        {"master_ceiling_db -6", [](Config& c) { c.mix.master_ceiling_db = -6; }, {}},
        {"master_ceiling_db -6.5", [](Config& c) { c.mix.master_ceiling_db = -6.5; },
         {"[mix] master_ceiling_db は -6〜0 の範囲で指定してください: -6.5"}},
        {"master_ceiling_db 0", [](Config& c) { c.mix.master_ceiling_db = 0; }, {}},
        {"master_ceiling_db 0.0000001", [](Config& c) { c.mix.master_ceiling_db = 1e-7; },
         {"[mix] master_ceiling_db は -6〜0 の範囲で指定してください: 0.0000001"}},
        {"sample_rate 47999", [](Config& c) { c.audio.sample_rate = 47999; },
         {"[audio] sample_rate は 48000 固定です: 47999"}},
        {"sample_rate 48001", [](Config& c) { c.audio.sample_rate = 48001; },
         {"[audio] sample_rate は 48000 固定です: 48001"}},
        {"reference_dist smallest", [](Config& c) { c.audio.reference_dist = std::numeric_limits<double>::denorm_min(); }, {}},
        {"reference_dist 0", [](Config& c) { c.audio.reference_dist = 0; }, {positive("reference_dist", "0")}},
        {"reference_dist -0", [](Config& c) { c.audio.reference_dist = -0.0; }, {positive("reference_dist", "-0")}},
        {"reference_dist inf", [](Config& c) { c.audio.reference_dist = INF; }, {positive("reference_dist", "inf")}},
        {"sound_speed 0", [](Config& c) { c.audio.sound_speed = 0; }, {positive("sound_speed", "0")}},
        {"sound_speed -inf", [](Config& c) { c.audio.sound_speed = -INF; }, {positive("sound_speed", "-inf")}},
        {"microphone_spacing 0", [](Config& c) { c.audio.microphone_spacing = 0; },
         {positive("microphone_spacing", "0")}},
        {"microphone_spacing 1", [](Config& c) { c.audio.microphone_spacing = 1.0; }, {}},
        {"microphone_spacing 1.5", [](Config& c) { c.audio.microphone_spacing = 1.5; },
         {"[audio] microphone_spacing は 1.0 m 以下で指定してください: 1.5"}},
        {"microphone_spacing inf", [](Config& c) { c.audio.microphone_spacing = INF; },
         {positive("microphone_spacing", "inf")}},
        {"microphone_spacing NaN", [](Config& c) { c.audio.microphone_spacing = NaN; },
         {positive("microphone_spacing", "NaN")}},
        {"width 16", [](Config& c) { c.render.width = 16; }, {}},
        {"width 14", [](Config& c) { c.render.width = 14; }, {even("width", "16", "7680", "14")}},
        {"width 17", [](Config& c) { c.render.width = 17; }, {even("width", "16", "7680", "17")}},
        {"width 7680", [](Config& c) { c.render.width = 7680; }, {}},
        {"width 7682", [](Config& c) { c.render.width = 7682; }, {even("width", "16", "7680", "7682")}},
        {"height 16", [](Config& c) { c.render.height = 16; }, {}},
        {"height 15", [](Config& c) { c.render.height = 15; }, {even("height", "16", "4320", "15")}},
        {"height 4320", [](Config& c) { c.render.height = 4320; }, {}},
        {"height 4322", [](Config& c) { c.render.height = 4322; }, {even("height", "16", "4320", "4322")}},
        {"fps 0", [](Config& c) { c.render.fps = 0; }, {range("fps", "1", "120", "0")}},
        {"fps 1", [](Config& c) { c.render.fps = 1; }, {}},
        {"fps 120", [](Config& c) { c.render.fps = 120; }, {}},
        {"fps 121", [](Config& c) { c.render.fps = 121; }, {range("fps", "1", "120", "121")}},
        {"crf 0", [](Config& c) { c.render.crf = 0; }, {}},
        {"crf 51", [](Config& c) { c.render.crf = 51; }, {}},
        {"crf 52", [](Config& c) { c.render.crf = 52; }, {range("crf", "0", "51", "52")}},
        {"preset Medium", [](Config& c) { c.render.preset = "Medium"; }, {PRESET_MESSAGE + "Medium"}},
        {"preset empty", [](Config& c) { c.render.preset = ""; }, {PRESET_MESSAGE}},
        {"jobs 0", [](Config& c) { c.render.jobs = 0; }, {range("jobs", "1", "64", "0")}},
        {"jobs 1", [](Config& c) { c.render.jobs = 1; }, {}},
        {"jobs 64", [](Config& c) { c.render.jobs = 64; }, {}},
        {"jobs 65", [](Config& c) { c.render.jobs = 65; }, {range("jobs", "1", "64", "65")}},
        {"font_size 8", [](Config& c) { c.render.font_size = 8; }, {}},
        {"font_size 7.99", [](Config& c) { c.render.font_size = 7.99f; }, {range("font_size", "8", "400", "7.99")}},
        {"font_size 400", [](Config& c) { c.render.font_size = 400; }, {}},
        {"font_size 400.5", [](Config& c) { c.render.font_size = 400.5f; }, {range("font_size", "8", "400", "400.5")}},
        {"font_size NaN", [](Config& c) { c.render.font_size = NaNf; }, {range("font_size", "8", "400", "NaN")}},
        {"line_spacing -0", [](Config& c) { c.render.line_spacing = -0.0f; }, {}},
        {"line_spacing -0.01", [](Config& c) { c.render.line_spacing = -0.01f; },
         {range("line_spacing", "0", "3", "-0.01")}},
        {"line_spacing 3", [](Config& c) { c.render.line_spacing = 3; }, {}},
        {"line_spacing 3.4", [](Config& c) { c.render.line_spacing = 3.4f; }, {range("line_spacing", "0", "3", "3.4")}},
        {"bubble_stroke_width 50", [](Config& c) { c.render.bubble_stroke_width = 50; }, {}},
        {"bubble_stroke_width 50.5", [](Config& c) { c.render.bubble_stroke_width = 50.5f; },
         {range("bubble_stroke_width", "0", "50", "50.5")}},
        {"note_stroke_width 0", [](Config& c) { c.render.note_stroke_width = 0; }, {}},
        {"note_stroke_width -1", [](Config& c) { c.render.note_stroke_width = -1; },
         {range("note_stroke_width", "0", "50", "-1")}},
        {"bubble_padding 500", [](Config& c) { c.render.bubble_padding = 500; }, {}},
        {"bubble_padding 501", [](Config& c) { c.render.bubble_padding = 501; },
         {range("bubble_padding", "0", "500", "501")}},
        {"note_padding 501", [](Config& c) { c.render.note_padding = 501; }, {range("note_padding", "0", "500", "501")}},
        {"subtitle_outline_width 50", [](Config& c) { c.render.subtitle_outline_width = 50; }, {}},
        {"subtitle_outline_width 51", [](Config& c) { c.render.subtitle_outline_width = 51; },
         {range("subtitle_outline_width", "0", "50", "51")}},
        {"subtitle_band_opacity 1", [](Config& c) { c.render.subtitle_band_opacity = 1.0f; }, {}},
        {"subtitle_band_opacity 1.01", [](Config& c) { c.render.subtitle_band_opacity = 1.01f; },
         {range("subtitle_band_opacity", "0", "1", "1.01")}},
        {"subtitle_band_stroke_width inf", [](Config& c) { c.render.subtitle_band_stroke_width = std::numeric_limits<float>::infinity(); },
         {range("subtitle_band_stroke_width", "0", "50", "inf")}},
        {"speaker_stroke_width 50.001", [](Config& c) { c.render.speaker_stroke_width = 50.001f; },
         {range("speaker_stroke_width", "0", "50", "50.001")}},
        {"subtitle_padding 500", [](Config& c) { c.render.subtitle_padding = 500; }, {}},
        {"subtitle_padding 501", [](Config& c) { c.render.subtitle_padding = 501; },
         {range("subtitle_padding", "0", "500", "501")}},
        {"speaker_padding 501", [](Config& c) { c.render.speaker_padding = 501; },
         {range("speaker_padding", "0", "500", "501")}},
        {"subtitle_margin_bottom 2000", [](Config& c) { c.render.subtitle_margin_bottom = 2000; }, {}},
        {"subtitle_margin_bottom 2001", [](Config& c) { c.render.subtitle_margin_bottom = 2001; },
         {range("subtitle_margin_bottom", "0", "2000", "2001")}},
        {"margin 2001", [](Config& c) { c.render.margin = 2001; }, {range("margin", "0", "2000", "2001")}},
        {"bubble_gap 2001", [](Config& c) { c.render.bubble_gap = 2001; }, {range("bubble_gap", "0", "2000", "2001")}},
        {"tail_length 2000", [](Config& c) { c.render.tail_length = 2000; }, {}},
        {"tail_length 2001", [](Config& c) { c.render.tail_length = 2001; },
         {range("tail_length", "0", "2000", "2001")}},
        {"bubble_max_height_ratio 0", [](Config& c) { c.render.bubble_max_height_ratio = 0; },
         {ratio("bubble_max_height_ratio", "0")}},
        {"bubble_max_height_ratio smallest",
         [](Config& c) { c.render.bubble_max_height_ratio = std::numeric_limits<float>::denorm_min(); }, {}},
        {"bubble_max_height_ratio 1", [](Config& c) { c.render.bubble_max_height_ratio = 1; }, {}},
        {"bubble_max_height_ratio 1.0001", [](Config& c) { c.render.bubble_max_height_ratio = 1.0001f; },
         {ratio("bubble_max_height_ratio", "1.0001")}},
        {"note_max_height_ratio NaN", [](Config& c) { c.render.note_max_height_ratio = NaNf; },
         {ratio("note_max_height_ratio", "NaN")}},
        {"font_path empty", [](Config& c) { c.render.font_path = ""; }, {"render.font_path は空にできません"}},
    };
    // Each case gets its own fresh Config, so no change leaks into the next row; the case name
    // labels any failing row.
    for (const BoundCase& c : cases) {
        Config config = builtin_config();
        c.change(config);
        EXPECT_EQ(validate_config(config), c.expected) << c.name;
    }
}

// Only these nine spellings pass; the table shows a capitalised "Medium" failing, so matching is
// case-sensitive.
TEST(ValidateConfig, AcceptsOnlyTheNinePresets)
{
    for (const char* preset : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}) {
        Config config = builtin_config();
        config.render.preset = preset;
        EXPECT_EQ(validate_config(config), Messages{}) << preset;
    }
}

// A bitrate is two to four digits with no leading zero, then a lower-case k. "096k" fails for its
// leading zero, "1k" and "10000k" for their digit counts, "192K" and "192kb" for the suffix, and
// full-width digits because only ASCII digits count.
TEST(ValidateConfig, BitRateIsTwoToFourDigitsAndK)
{
    for (const std::string good : {"192k", "64k", "1000k", "10k", "9999k"}) {
        Config config = builtin_config();
        config.render.audio_bitrate = good;
        EXPECT_EQ(validate_config(config), Messages{}) << good;
    }
    for (const std::string bad : {"0k", "096k", "192K", "192kb", "10000k", "", "k", "1k", "19 k", "１９２k"}) {
        Config config = builtin_config();
        config.render.audio_bitrate = bad;
        EXPECT_EQ(validate_config(config), Messages{BITRATE_MESSAGE + bad}) << bad;
    }
}

TEST(ValidateConfig, ChecksEveryColourKeyByName)
{
    // Member pointers let one loop set each of the thirteen colour strings, paired with the key
    // name its message uses.
    const std::vector<std::pair<std::string, std::string RenderConfig::*>> colours = {
        {"background", &RenderConfig::background},
        {"bubble_fill", &RenderConfig::bubble_fill},
        {"bubble_stroke", &RenderConfig::bubble_stroke},
        {"note_fill", &RenderConfig::note_fill},
        {"note_stroke", &RenderConfig::note_stroke},
        {"text_color", &RenderConfig::text_color},
        {"subtitle_text_color", &RenderConfig::subtitle_text_color},
        {"subtitle_outline_color", &RenderConfig::subtitle_outline_color},
        {"subtitle_band_fill", &RenderConfig::subtitle_band_fill},
        {"subtitle_band_stroke", &RenderConfig::subtitle_band_stroke},
        {"speaker_text_color", &RenderConfig::speaker_text_color},
        {"speaker_fill", &RenderConfig::speaker_fill},
        {"speaker_stroke", &RenderConfig::speaker_stroke},
    };
    // all_bad gathers every bad colour at once while expected grows in table order, so the final
    // check also fixes the order in which colour messages are reported.
    Config all_bad = builtin_config();
    Messages expected;
    for (const auto& [key, member] : colours) {
        Config config = builtin_config();
        // A named colour fails, because only the #RRGGBB form is accepted.
        config.render.*member = "white";
        const std::string message = "render." + key + " は #RRGGBB の形にしてください: white";
        EXPECT_EQ(validate_config(config), Messages{message});
        // Mixed-case hex digits pass. Reusing the same Config shows the earlier message came from
        // this key alone.
        config.render.*member = "#aBcDeF";
        EXPECT_EQ(validate_config(config), Messages{}) << key;
        all_bad.render.*member = "white";
        expected.push_back(message);
    }
    EXPECT_EQ(validate_config(all_bad), expected);
}

TEST(ValidateConfig, ReportsEveryProblemInOrder)
{
    // Three unrelated failures come back as three messages in check order, so validation goes on
    // after the first problem.
    Config config = builtin_config();
    config.render.width = 1921;
    config.render.preset = "Medium";
    config.render.font_path = "";
    EXPECT_EQ(validate_config(config), (Messages{even("width", "16", "7680", "1921"), PRESET_MESSAGE + "Medium",
                                                 "render.font_path は空にできません"}));

    // Every check failing at once, in the order the checks run.
    Config worst = builtin_config();
    // Aggregate order is target_lufs, max_boost_db, max_cut_db, dump_prefade, so -50, 49 and -1
    // each break one range.
    worst.normalize = {-50, 49, -1, false};
    worst.mix.master_ceiling_db = 1;
    worst.audio.sample_rate = 44100;
    worst.audio.reference_dist = 0;
    worst.audio.sound_speed = NaN;
    // A spacing of 2 is positive and finite, so only the 1.0 m upper-bound message applies.
    worst.audio.microphone_spacing = 2;
    RenderConfig& r = worst.render;
    r.width = 8000;
    r.height = 9;
    r.fps = 200;
    r.crf = 60;
    r.preset = "fastest";
    r.audio_bitrate = "192";
    r.jobs = 0;
    for (std::string* colour : {&r.background, &r.bubble_fill, &r.bubble_stroke, &r.note_fill, &r.note_stroke,
                                &r.text_color, &r.subtitle_text_color, &r.subtitle_outline_color,
                                &r.subtitle_band_fill, &r.subtitle_band_stroke, &r.speaker_text_color,
                                &r.speaker_fill, &r.speaker_stroke})
        *colour = "#12345";
    r.font_size = 1000;
    r.line_spacing = 4;
    r.bubble_stroke_width = r.note_stroke_width = r.subtitle_outline_width = 60;
    r.subtitle_band_stroke_width = r.speaker_stroke_width = 60;
    r.subtitle_band_opacity = 2;
    r.bubble_padding = r.note_padding = r.subtitle_padding = r.speaker_padding = 600;
    // The subtitle style turns on the room check: 8000 - 2 × (3000 + 600) = 800 cannot hold
    // font_size 1000, which adds a second subtitle_padding message.
    r.style = RenderStyle::subtitle;
    r.subtitle_margin_bottom = r.margin = r.bubble_gap = r.tail_length = 3000;
    r.bubble_max_height_ratio = 2;
    r.note_max_height_ratio = -1;
    r.font_path = "";
    const Messages problems = validate_config(worst);
    // ASSERT rather than EXPECT, so the indexed loop below never reads past the end.
    ASSERT_EQ(problems.size(), 48u);
    // subtitle_padding appears twice, its range message first and its room message later, and the
    // text after the key tells them apart. The microphone_spacing entry includes its text so that
    // the upper-bound message is required rather than the positive-value one.
    const Messages expected_starts = {
        "[normalize] target_lufs", "[normalize] max_boost_db", "[normalize] max_cut_db", "[mix] master_ceiling_db",
        "[audio] sample_rate", "[audio] reference_dist", "[audio] sound_speed", "[audio] microphone_spacing は 1.0 m",
        "render.width", "render.height", "render.fps", "render.crf", "render.preset", "render.audio_bitrate",
        "render.jobs", "render.background", "render.bubble_fill", "render.bubble_stroke", "render.note_fill",
        "render.note_stroke", "render.text_color", "render.subtitle_text_color", "render.subtitle_outline_color",
        "render.subtitle_band_fill", "render.subtitle_band_stroke", "render.speaker_text_color",
        "render.speaker_fill", "render.speaker_stroke", "render.font_size", "render.line_spacing",
        "render.bubble_stroke_width", "render.note_stroke_width", "render.bubble_padding", "render.note_padding",
        "render.subtitle_outline_width", "render.subtitle_band_opacity", "render.subtitle_band_stroke_width",
        "render.speaker_stroke_width", "render.subtitle_padding は 0", "render.speaker_padding",
        "render.subtitle_padding は字幕", "render.subtitle_margin_bottom", "render.margin", "render.bubble_gap",
        "render.tail_length", "render.bubble_max_height_ratio", "render.note_max_height_ratio", "render.font_path",
    };
    // starts_with ignores the offending values and checks only each message's key and position.
    for (std::size_t i = 0; i < expected_starts.size(); ++i)
        EXPECT_TRUE(problems[i].starts_with(expected_starts[i])) << i << ": " << problems[i];
}

TEST(ValidateConfig, SubtitleRoomOnlyForTheSubtitleStyle)
{
    // Room is width - 2 × (margin + subtitle_padding) and must be at least font_size; the message
    // ends with the subtitle_padding value.
    const std::string room_message = "render.subtitle_padding は字幕の本文を 1 文字(font_size)以上確保できる大きさにしてください: ";
    Config config = builtin_config();
    config.render.style = RenderStyle::subtitle;
    EXPECT_EQ(validate_config(config), Messages{}); // 1920 - 2 × (40 + 20) = 1800 holds 44

    // Width 16 is inside its own range but leaves 16 - 2 × 60 = -104, so the room check fails.
    config.render.width = 16;
    EXPECT_EQ(validate_config(config), Messages{room_message + "20"}); // room -104
    // check_subtitle_padding returns the message alone, or nullopt when the room is large enough.
    EXPECT_EQ(check_subtitle_padding(config.render), room_message + "20");
    // Under the bubble style the same numbers raise no message.
    config.render.style = RenderStyle::bubble;
    EXPECT_EQ(validate_config(config), Messages{});

    // Equal fits: room 1920 - 2 × (918 + 20) = 44.
    config = builtin_config();
    config.render.style = RenderStyle::subtitle;
    config.render.margin = 918;
    EXPECT_EQ(check_subtitle_padding(config.render), std::nullopt);
    EXPECT_EQ(validate_config(config), Messages{});
    // One more pixel of padding gives 1920 - 2 × 939 = 42, which is under 44.
    config.render.subtitle_padding = 21;
    EXPECT_EQ(validate_config(config), Messages{room_message + "21"});

    // A NaN size is left to the size check.
    config.render.font_size = NaNf;
    EXPECT_EQ(check_subtitle_padding(config.render), std::nullopt);
    EXPECT_EQ(validate_config(config), Messages{range("font_size", "8", "400", "NaN")});

    // The largest values cannot overflow the room.
    config.render.width = config.render.margin = config.render.subtitle_padding = 4294967295u;
    config.render.font_size = 44;
    EXPECT_EQ(check_subtitle_padding(config.render), room_message + "4294967295");
}

// Only '#' followed by exactly six ASCII hex digits, in either case, is read. Surrounding spaces,
// shorter or longer forms, full-width characters and non-hex letters all give nullopt.
TEST(ParseHexColor, ReadsOnlyTheSixDigitForm)
{
    EXPECT_EQ(parse_hex_color("#000000"), (Rgb{0, 0, 0}));
    // Each pair of digits becomes one channel: Ff is 255, Fb is 251, E6 is 230.
    EXPECT_EQ(parse_hex_color("#FfFbE6"), (Rgb{255, 251, 230}));
    EXPECT_EQ(parse_hex_color("#0a1B2c"), (Rgb{0x0a, 0x1b, 0x2c}));
    for (const std::string bad : {"#FFF", "FFFFFF", "#FFFFFF ", " #FFFFFF", "#GGGGGG", "＃FFFFFF", "#FFFFF", "",
                                  "#FFFFFFF", "#12345g", "#1234５"})
        EXPECT_EQ(parse_hex_color(bad), std::nullopt) << bad;
}

} // namespace
} // namespace qrn
