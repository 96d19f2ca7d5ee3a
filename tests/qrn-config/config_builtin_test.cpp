#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config_test_support.hpp"
#include "qrn-base/text.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-config/config_validate.hpp"

namespace qrn {
namespace {

using config_test::describe;
using config_test::Described;

std::vector<std::string_view> crlf_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(BuiltinConfig, Has131LinesEachEndingInCrLf)
{
    const std::string_view text = builtin_config_text();
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    const auto lines = crlf_lines(text);
    ASSERT_EQ(lines.size(), 131u);
    for (std::string_view line : lines) {
        EXPECT_EQ(line.find('\n'), std::string_view::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string_view::npos) << line;
    }
}

TEST(BuiltinConfig, LaysOutItsTablesOnTheirLines)
{
    const auto lines = crlf_lines(builtin_config_text());
    ASSERT_EQ(lines.size(), 131u);
    const std::vector<std::pair<std::size_t, std::string_view>> expected = {
        {1, "# Quorvane 設定ファイル"},
        {3, "[audio]"},
        {14, "[audio.early_reflections]"},
        {28, "[bgm]"},
        {32, "[export]"},
        {35, "[voice]"},
        {42, "[normalize]"},
        {48, "[mix]"},
        {51, "[render]"},
        {100, "[prompts]"},
        {104, "# --- 音声合成エンジンの接続先(台本で @cast にエンジンを書くときだけ必要。すべて省略可) ---"},
        {106, "[voicevox]"},
        {116, "[aivis]"},
        {121, "[xtts]"},
        {128, "# エンジンへのHTTP呼び出しのタイムアウト(秒)。応答しないエンジンで無期限に待たないための上限。"},
        {129, "[http]"},
    };
    for (const auto& [number, line] : expected) EXPECT_EQ(lines[number - 1], line) << "line " << number;
    for (std::size_t blank : {2, 13, 27, 31, 34, 41, 47, 50, 99, 103, 105, 115, 120, 127})
        EXPECT_EQ(lines[blank - 1], "") << "line " << blank;
    EXPECT_EQ(lines[12 - 1].substr(0, 16), "mic_angle = 30.0");
    EXPECT_EQ(lines[98 - 1].substr(0, 20), "speaker_padding = 10");
    EXPECT_EQ(lines[131 - 1], "request_timeout_s = 180");
}

// The system's Japanese font: Yu Gothic on Windows, Noto Sans CJK here.
#ifdef _WIN32
#define QRN_SYSTEM_FONT "C:\\Windows\\Fonts\\YuGothM.ttc"
#else
#define QRN_SYSTEM_FONT "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
#endif

TEST(BuiltinConfig, NamesTheSystemsJapaneseFont)
{
    const auto lines = crlf_lines(builtin_config_text());
    ASSERT_EQ(lines.size(), 131u);
    EXPECT_TRUE(lines[64 - 1].starts_with("font_path = '" QRN_SYSTEM_FONT "'")) << lines[64 - 1];
    EXPECT_EQ(builtin_config().render.font_path, QRN_SYSTEM_FONT);
}

// Every field of the built-in configuration, with its shipped default.
TEST(BuiltinConfig, LoadsEveryDefault)
{
    const Described expected = {
        {"audio.sample_rate", "48000"},
        {"audio.microphone_spacing", "f64 0.2"},
        {"audio.sound_speed", "f64 340"},
        {"audio.air_absorption_coeff", "f64 0.05"},
        {"audio.room_size", "f64 0.1"},
        {"audio.reverb_wet", "f64 1"},
        {"audio.reference_dist", "f64 1"},
        {"audio.mic_directivity", "f64 0.5"},
        {"audio.mic_angle", "f64 30"},
        {"early.enabled", "true"},
        {"early.ear_height", "f64 1.2"},
        {"early.listener_offset", "[f64 0, f64 0]"},
        {"early.room_dims_min", "[f64 4, f64 5, f64 3]"},
        {"early.room_dims_max", "[f64 25, f64 45, f64 18]"},
        {"early.floor.reflection_coeff", "f64 0.5"},
        {"early.floor.absorption_cutoff_hz", "f64 3500"},
        {"early.ceiling.reflection_coeff", "f64 0.6"},
        {"early.ceiling.absorption_cutoff_hz", "f64 6000"},
        {"early.front_wall.reflection_coeff", "f64 0.85"},
        {"early.front_wall.absorption_cutoff_hz", "f64 10000"},
        {"early.back_wall.reflection_coeff", "f64 0.4"},
        {"early.back_wall.absorption_cutoff_hz", "f64 4000"},
        {"early.side_walls.reflection_coeff", "f64 0.7"},
        {"early.side_walls.absorption_cutoff_hz", "f64 8000"},
        {"early.early_level", "f64 1"},
        {"early.wet_distance_slope", "f64 0.1"},
        {"bgm.crossfade_s", "f64 3"},
        {"bgm.se_fade_out_s", "f64 0.05"},
        {"export.fcpxml_2997fps", "false"},
        {"voice.trim_threshold_db", "f64 -50"},
        {"voice.trim_head_margin_ms", "30"},
        {"voice.trim_tail_margin_ms", "80"},
        {"voice.placeholder_ms_per_char", "200"},
        {"voice.allow_flac", "false"},
        {"normalize.target_lufs", "f64 -17.3"},
        {"normalize.max_boost_db", "f64 24"},
        {"normalize.max_cut_db", "f64 24"},
        {"normalize.dump_prefade", "false"},
        {"mix.master_ceiling_db", "f64 -1"},
        {"render.width", "1920"},
        {"render.height", "1080"},
        {"render.fps", "30"},
        {"render.crf", "20"},
        {"render.preset", "\"medium\""},
        {"render.audio_bitrate", "\"192k\""},
        {"render.fit", "contain"},
        {"render.background", "\"#000000\""},
        {"render.default_image", "none"},
        {"render.ffmpeg", "none"},
        {"render.ffprobe", "none"},
        {"render.jobs", "1"},
        {"render.font_path", "\"" QRN_SYSTEM_FONT "\""},
        {"render.font_index", "0"},
        {"render.font_size", "f32 44"},
        {"render.line_spacing", "f32 0.4"},
        {"render.bubble_fill", "\"#FFFFFF\""},
        {"render.bubble_stroke", "\"#000000\""},
        {"render.bubble_stroke_width", "f32 4"},
        {"render.bubble_padding", "28"},
        {"render.note_fill", "\"#FFFBE6\""},
        {"render.note_stroke", "\"#000000\""},
        {"render.note_stroke_width", "f32 3"},
        {"render.note_padding", "20"},
        {"render.text_color", "\"#000000\""},
        {"render.margin", "40"},
        {"render.bubble_gap", "24"},
        {"render.tail_length", "80"},
        {"render.bubble_max_height_ratio", "f32 0.55"},
        {"render.note_max_height_ratio", "f32 0.6"},
        {"render.style", "bubble"},
        {"render.subtitle_text_color", "\"#FFFFFF\""},
        {"render.subtitle_outline_color", "\"#000000\""},
        {"render.subtitle_outline_width", "f32 3"},
        {"render.subtitle_band_fill", "\"#000000\""},
        {"render.subtitle_band_opacity", "f32 0"},
        {"render.subtitle_band_stroke", "\"#FFFFFF\""},
        {"render.subtitle_band_stroke_width", "f32 0"},
        {"render.subtitle_padding", "20"},
        {"render.subtitle_margin_bottom", "40"},
        {"render.subtitle_show_speaker", "true"},
        {"render.speaker_text_color", "\"#FFFFFF\""},
        {"render.speaker_fill", "\"#333333\""},
        {"render.speaker_stroke", "\"#FFFFFF\""},
        {"render.speaker_stroke_width", "f32 2"},
        {"render.speaker_padding", "10"},
        {"prompts.style", "\"\""},
        {"prompts.suffix", "\"縦横比 16:9。画像の中に文字・吹き出しを入れない。\""},
        {"voicevox.url", "\"http://127.0.0.1:50021\""},
        {"voicevox.exe_path", "none"},
        {"voicevox.args", "[]"},
        {"voicevox.startup_timeout_s", "none"},
        {"aivis.url", "\"http://127.0.0.1:10101\""},
        {"aivis.exe_path", "none"},
        {"aivis.args", "[]"},
        {"aivis.startup_timeout_s", "none"},
        {"xtts.url", "\"http://localhost:8020\""},
        {"xtts.exe_path", "none"},
        {"xtts.args", "[]"},
        {"xtts.startup_timeout_s", "none"},
        {"http.connect_timeout_s", "10"},
        {"http.request_timeout_s", "180"},
    };
    const Described loaded = describe(builtin_config());
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(loaded[i], expected[i]);
    // The types' own initial values are the same defaults.
    EXPECT_EQ(describe(Config{}), loaded);
    EXPECT_EQ(Config{}, builtin_config());
}

TEST(BuiltinConfig, ValidatesWithoutProblems) { EXPECT_EQ(validate_config(builtin_config()), std::vector<std::string>{}); }

TEST(BuiltinConfig, DefaultSuffixIs71Bytes) { EXPECT_EQ(std::string_view(DEFAULT_PROMPT_SUFFIX).size(), 71u); }

// The f32 defaults are the floats nearest the decimals written in the text.
TEST(BuiltinConfig, FloatDefaultsAreTheNearestFloats)
{
    const RenderConfig render = builtin_config().render;
    EXPECT_EQ(render.line_spacing, 0.4f);
    EXPECT_EQ(render.bubble_max_height_ratio, 0.55f);
    EXPECT_EQ(render.note_max_height_ratio, 0.6f);
}

} // namespace
} // namespace qrn
