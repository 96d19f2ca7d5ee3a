#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qrn-config/config_load.hpp"
#include "qrn-config/config_values.hpp"

namespace qrn {
namespace {

const std::string REQUIRED = "[audio]\nsample_rate = 48000\nmicrophone_spacing = 0.2\nsound_speed = 340.0\n"
                             "air_absorption_coeff = 0.05\nroom_size = 0.1\nreverb_wet = 1.0\nreference_dist = 1.0\n"
                             "mic_directivity = 0.5\nmic_angle = 30.0\n[bgm]\ncrossfade_s = 3.0\nse_fade_out_s = 0.05\n";

// The mapping message when `value` is given for render.width.
std::string width_message(const std::string& value)
{
    const auto loaded = load_config_text(REQUIRED + "[render]\nwidth = " + value + "\n");
    if (loaded) return "(loaded)";
    std::string text = loaded.error().to_string();
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(FoundForm, NamesEachKindOfValue)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32"},
        {"0x10", "(loaded)"},
        {"30.0", "invalid type: floating point `30.0`, expected u32"},
        {"1e20", "invalid type: floating point `100000000000000000000.0`, expected u32"},
        {"1e-7", "invalid type: floating point `0.0000001`, expected u32"},
        {"-0.0", "invalid type: floating point `-0.0`, expected u32"},
        {"0.1", "invalid type: floating point `0.1`, expected u32"},
        {"nan", "invalid type: floating point `NaN`, expected u32"},
        {"-nan", "invalid type: floating point `NaN`, expected u32"},
        {"inf", "invalid type: floating point `inf`, expected u32"},
        {"-inf", "invalid type: floating point `-inf`, expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
        {"[]", "invalid type: sequence, expected u32"},
        {"{}", "invalid type: map, expected u32"},
        {"1979-05-27T07:32:00Z", "invalid type: map, expected u32"},
        {"07:32:00", "invalid type: map, expected u32"},
    };
    for (const auto& [value, message] : cases) EXPECT_EQ(width_message(value), message) << value;
}

// Control, format, line and paragraph separators and unassigned code points
// are written by number; every other character as it is.
TEST(FoundForm, EscapesStringsLikeADebugView)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("1920")", R"("1920")"},
        {R"("a\"b\\c")", R"("a\"b\\c")"},
        {R"('C:\x')", R"("C:\\x")"},
        {R"("\t\r\n\u0000")", R"("\t\r\n\0")"},
        {R"("\u0001\u001f\u007f\u0085")", R"("\u{1}\u{1f}\u{7f}\u{85}")"},
        {R"("\u00ad\u200b\u200e\ufeff\U000e0001")", R"("\u{ad}\u{200b}\u{200e}\u{feff}\u{e0001}")"},
        {R"("\u2028\u2029")", R"("\u{2028}\u{2029}")"},
        {R"("\u0378\U0010fffe")", R"("\u{378}\u{10fffe}")"},
        {R"("全角　空白 と\u00a0ノーブレーク")", "\"全角　空白 と\u00a0ノーブレーク\""},
        {R"("\ue000😀ｱ")", "\"\ue000😀ｱ\""},
    };
    for (const auto& [toml, shown] : cases)
        EXPECT_EQ(width_message(toml), "invalid type: string " + shown + ", expected u32") << toml;
    EXPECT_EQ(quote_found_string("\xff"), "\"\\xff\"");
}

TEST(NearestFloat, RoundsAndOverflowsToInfinity)
{
    constexpr float max = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const double half_step = std::ldexp(1.0, 103); // half the gap above the largest float
    EXPECT_EQ(nearest_float(0.1), 0.1f);
    EXPECT_EQ(nearest_float(44), 44.0f);
    EXPECT_EQ(nearest_float(static_cast<double>(max)), max);
    EXPECT_EQ(nearest_float(static_cast<double>(max) + half_step / 2), max);
    EXPECT_EQ(nearest_float(static_cast<double>(max) + half_step), inf);
    EXPECT_EQ(nearest_float(-static_cast<double>(max) - half_step), -inf);
    EXPECT_EQ(nearest_float(1e39), inf);
    EXPECT_EQ(nearest_float(-1e300), -inf);
    EXPECT_EQ(nearest_float(1e-50), 0.0f);
    EXPECT_TRUE(std::signbit(nearest_float(-1e-50)));
    EXPECT_TRUE(std::isnan(nearest_float(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NearestFloat, IntegersBecomeTheNearestFloat)
{
    const auto loaded = load_config_text(REQUIRED + "[render]\nfont_size = 16777217\nline_spacing = 9223372036854775807\n");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->render.font_size, 16777216.0f);
    EXPECT_EQ(loaded->render.line_spacing, 9223372036854775808.0f);
    const auto doubles = load_config_text("[audio]\nsample_rate = 48000\nmicrophone_spacing = 9007199254740993\n"
                                          "sound_speed = 340\nair_absorption_coeff = 0\nroom_size = 0\n"
                                          "reverb_wet = 1\nreference_dist = 1\nmic_directivity = 0\nmic_angle = 0\n"
                                          "[bgm]\ncrossfade_s = 3\nse_fade_out_s = 0\n");
    ASSERT_TRUE(doubles);
    EXPECT_EQ(doubles->audio.microphone_spacing, 9007199254740992.0);
    EXPECT_EQ(doubles->audio.sound_speed, 340.0);
}

} // namespace
} // namespace qrn
