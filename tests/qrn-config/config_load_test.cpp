#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../support/fixtures.hpp"
#include "../support/system_errors.hpp"
#include "config_test_support.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-config/config_load.hpp"

namespace qrn {
namespace {

using config_test::describe;
using config_test::Described;

const std::string AUDIO = "[audio]\nsample_rate = 48000\nmicrophone_spacing = 0.2\nsound_speed = 340.0\n"
                          "air_absorption_coeff = 0.05\nroom_size = 0.1\nreverb_wet = 1.0\nreference_dist = 1.0\n"
                          "mic_directivity = 0.5\nmic_angle = 30.0\n";
const std::string BGM = "[bgm]\ncrossfade_s = 3.0\nse_fade_out_s = 0.05\n";
// The two required sections, complete.
const std::string MINIMAL = AUDIO + BGM;

// The last line of a load error: the mapping message.
std::string message_of(const Result<Config>& result)
{
    if (result) return "(loaded)";
    std::string text = result.error().to_string();
    if (text.ends_with('\n')) text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

std::string field_text(const Config& config, const std::string& name)
{
    for (const auto& [field, text] : describe(config))
        if (field == name) return text;
    return "(no such field " + name + ")";
}

TEST(ConfigLoad, EveryKeySetLoadsEachValue)
{
    const auto loaded = load_config_text(testing::read_fixture("config/every_key.toml"));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const Described expected = {
        {"audio.sample_rate", "44100"},
        {"audio.microphone_spacing", "f64 0.3"},
        {"audio.sound_speed", "f64 343"},
        {"audio.air_absorption_coeff", "f64 0.07"},
        {"audio.room_size", "f64 0"},
        {"audio.reverb_wet", "f64 0.8"},
        {"audio.reference_dist", "f64 2"},
        {"audio.mic_directivity", "f64 0.25"},
        {"audio.mic_angle", "f64 45"},
        {"early.enabled", "false"},
        {"early.ear_height", "f64 1.5"},
        {"early.listener_offset", "[f64 0.5, f64 -1]"},
        {"early.room_dims_min", "[f64 3, f64 4.5, f64 2.5]"},
        {"early.room_dims_max", "[f64 20, f64 40, f64 15]"},
        {"early.floor.reflection_coeff", "f64 0.4"},
        {"early.floor.absorption_cutoff_hz", "f64 3000"},
        {"early.ceiling.reflection_coeff", "f64 0.55"},
        {"early.ceiling.absorption_cutoff_hz", "f64 5500"},
        {"early.front_wall.reflection_coeff", "f64 0.8"},
        {"early.front_wall.absorption_cutoff_hz", "f64 9000"},
        {"early.back_wall.reflection_coeff", "f64 0.35"},
        {"early.back_wall.absorption_cutoff_hz", "f64 3800"},
        {"early.side_walls.reflection_coeff", "f64 0.65"},
        {"early.side_walls.absorption_cutoff_hz", "f64 7500"},
        {"early.early_level", "f64 0.9"},
        {"early.wet_distance_slope", "f64 0.2"},
        {"bgm.crossfade_s", "f64 2"},
        {"bgm.se_fade_out_s", "f64 0.1"},
        {"export.fcpxml_2997fps", "true"},
        {"voice.trim_threshold_db", "f64 -45"},
        {"voice.trim_head_margin_ms", "40"},
        {"voice.trim_tail_margin_ms", "4294967295"},
        {"voice.placeholder_ms_per_char", "150"},
        {"voice.allow_flac", "true"},
        {"normalize.target_lufs", "f64 -16"},
        {"normalize.max_boost_db", "f64 20.5"},
        {"normalize.max_cut_db", "f64 12"},
        {"normalize.dump_prefade", "true"},
        {"mix.master_ceiling_db", "f64 -2"},
        {"render.width", "1280"},
        {"render.height", "720"},
        {"render.fps", "60"},
        {"render.crf", "18"},
        {"render.preset", "\"slow\""},
        {"render.audio_bitrate", "\"256k\""},
        {"render.fit", "cover"},
        {"render.background", "\"#101010\""},
        {"render.default_image", "\"素材/既定.png\""},
        {"render.ffmpeg", "\"/opt/ffmpeg/bin/ffmpeg\""},
        {"render.ffprobe", "\"\""},
        {"render.jobs", "4"},
        {"render.font_path", "\"fonts\\Mincho.ttc\""},
        {"render.font_index", "2"},
        {"render.font_size", "f32 40"},
        {"render.line_spacing", "f32 0.5"},
        {"render.bubble_fill", "\"#FEFEFE\""},
        {"render.bubble_stroke", "\"#010101\""},
        {"render.bubble_stroke_width", "f32 5"},
        {"render.bubble_padding", "30"},
        {"render.note_fill", "\"#FFF0D0\""},
        {"render.note_stroke", "\"#020202\""},
        {"render.note_stroke_width", "f32 2.5"},
        {"render.note_padding", "22"},
        {"render.text_color", "\"#111111\""},
        {"render.margin", "50"},
        {"render.bubble_gap", "20"},
        {"render.tail_length", "60"},
        {"render.bubble_max_height_ratio", "f32 0.5"},
        {"render.note_max_height_ratio", "f32 0.7"},
        {"render.style", "subtitle"},
        {"render.subtitle_text_color", "\"#FFFF00\""},
        {"render.subtitle_outline_color", "\"#222222\""},
        {"render.subtitle_outline_width", "f32 4"},
        {"render.subtitle_band_fill", "\"#333333\""},
        {"render.subtitle_band_opacity", "f32 0.5"},
        {"render.subtitle_band_stroke", "\"#EEEEEE\""},
        {"render.subtitle_band_stroke_width", "f32 1.5"},
        {"render.subtitle_padding", "16"},
        {"render.subtitle_margin_bottom", "60"},
        {"render.subtitle_show_speaker", "false"},
        {"render.speaker_text_color", "\"#DDDDDD\""},
        {"render.speaker_fill", "\"#444444\""},
        {"render.speaker_stroke", "\"#CCCCCC\""},
        {"render.speaker_stroke_width", "f32 3"},
        {"render.speaker_padding", "12"},
        {"prompts.style", "\"水彩画、やわらかい光\""},
        {"prompts.suffix", "\"横長。文字なし。\""},
        {"voicevox.url", "\"http://127.0.0.1:50121\""},
        {"voicevox.exe_path", "\"/opt/voicevox/run\""},
        {"voicevox.args", "[\"--host\", \"127.0.0.1\", \"--port\", \"50121\"]"},
        {"voicevox.startup_timeout_s", "90"},
        {"aivis.url", "\"http://127.0.0.1:10201\""},
        {"aivis.exe_path", "\"\""},
        {"aivis.args", "[\"--port\", \"10201\"]"},
        {"aivis.startup_timeout_s", "0"},
        {"xtts.url", "\"http://xtts.local:8021\""},
        {"xtts.exe_path", "\"python3\""},
        {"xtts.args", "[\"-m\", \"xtts_api_server\"]"},
        {"xtts.startup_timeout_s", "120"},
        {"http.connect_timeout_s", "5"},
        {"http.request_timeout_s", "300"},
    };
    const Described got = describe(*loaded);
    const Described defaults = describe(builtin_config());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]);
        EXPECT_NE(got[i].second, defaults[i].second) << expected[i].first << " is not set apart from its default";
    }
}

TEST(ConfigLoad, UnknownKeysChangeNothing)
{
    const Config base = *load_config_text(MINIMAL);
    EXPECT_EQ(base, builtin_config());
    const std::vector<std::string> documents = {
        "extra = 1\n" + MINIMAL,
        MINIMAL + "[foo]\nbar = [1, {x = 2}]\n",
        MINIMAL + "[[tables]]\nx = 1\n",
        MINIMAL + "[Audio]\nsample_rate = 1\n[VOICEVOX]\nurl = 5\n",
        AUDIO + "room_sise = 0.7\ncolour = { any = \"thing\" }\n" + BGM,
        AUDIO + "[audio.early_reflections]\nearly_levl = 3\nfloor = { reflection_coeff = 0.5, "
                "absorption_cutoff_hz = 3500.0, extra = [] }\n" + BGM,
        MINIMAL + "fade = 1\n[render]\nwidht = 1280\ncolour = \"red\"\n[prompts]\ntone = 1\n",
        MINIMAL + "[export]\nx = 1\n[mix]\nx = 1\n[voice]\nx = 1\n[normalize]\nmax_boots_db = 1\n",
        MINIMAL + "[voicevox]\nurl = \"http://127.0.0.1:50021\"\ntimeout = 5\n[http]\nretries = 1\n",
        "sample_rate = 1\nnested.deeper.key = 1\n" + MINIMAL,
    };
    for (const std::string& document : documents) {
        const auto loaded = load_config_text(document);
        ASSERT_TRUE(loaded) << document << loaded.error().to_string();
        EXPECT_EQ(*loaded, base) << document;
    }
}

struct ReadCase {
    std::string document;
    std::vector<std::pair<std::string, std::string>> fields;
};

TEST(ConfigLoad, ReadsEachWrittenForm)
{
    const std::vector<ReadCase> cases = {
        {MINIMAL + "[render]\nfont_size = 44\n", {{"render.font_size", "f32 44"}}},
        {AUDIO + "[bgm]\ncrossfade_s = 3\nse_fade_out_s = 0\n",
         {{"bgm.crossfade_s", "f64 3"}, {"bgm.se_fade_out_s", "f64 0"}}},
        {MINIMAL + "[render]\nfit = { cover = {} }\n", {{"render.fit", "cover"}}},
        {MINIMAL + "[render]\nfit = { cover = [] }\nstyle = { subtitle = {} }\n",
         {{"render.fit", "cover"}, {"render.style", "subtitle"}}},
        {MINIMAL + "[render.fit.cover]\n", {{"render.fit", "cover"}}},
        {"bgm = [2.5, 0.1]\n" + AUDIO, {{"bgm.crossfade_s", "f64 2.5"}, {"bgm.se_fade_out_s", "f64 0.1"}}},
        {"voice = [-40.0]\nmix = []\n" + MINIMAL,
         {{"voice.trim_threshold_db", "f64 -40"}, {"voice.trim_head_margin_ms", "30"}, {"mix.master_ceiling_db", "f64 -1"}}},
        {"audio = [48000, 0.3, 340, 0.05, 0.1, 1.0, 1.0, 0.5, 30.0]\n" + BGM,
         {{"audio.microphone_spacing", "f64 0.3"}, {"early.enabled", "true"}, {"early.ear_height", "f64 1.2"}}},
        {"audio = [48000, 0.2, 340, 0.05, 0.1, 1.0, 1.0, 0.5, 30.0, [false, 1.5], \"ignored\"]\n" + BGM,
         {{"early.enabled", "false"}, {"early.ear_height", "f64 1.5"}, {"early.wet_distance_slope", "f64 0.1"}}},
        {AUDIO + "[audio.early_reflections]\nenabled = false\n" + BGM,
         {{"early.enabled", "false"}, {"early.ear_height", "f64 1.2"}, {"early.side_walls.reflection_coeff", "f64 0.7"}}},
        {AUDIO + "[audio.early_reflections]\nlistener_offset = [1, 2, 3]\nfloor = [0.3, 2000]\n" + BGM,
         {{"early.listener_offset", "[f64 1, f64 2]"}, {"early.floor.absorption_cutoff_hz", "f64 2000"}}},
        {AUDIO + "early_reflections = 1979-05-27\n" + BGM, {{"early.ear_height", "f64 1.2"}}},
        {MINIMAL + "[render]\nwidth = 1280\nheight = 720\n",
         {{"render.width", "1280"}, {"render.height", "720"}, {"render.fps", "30"}, {"render.speaker_padding", "10"}}},
        {"render = [1280, 720]\n" + MINIMAL, {{"render.width", "1280"}, {"render.height", "720"}, {"render.crf", "20"}}},
        {"render = []\n" + MINIMAL, {{"render.width", "1920"}}},
        {"render = 1979-05-27T07:32:00Z\n" + MINIMAL, {{"render.width", "1920"}}},
        {"render.width = 1000\n" + MINIMAL, {{"render.width", "1000"}}},
        {MINIMAL + "[render]\nffmpeg = \"\"\ndefault_image = \"\"\n",
         {{"render.ffmpeg", "\"\""}, {"render.default_image", "\"\""}, {"render.ffprobe", "none"}}},
        {MINIMAL + "[http]\nrequest_timeout_s = 300\n",
         {{"http.connect_timeout_s", "10"}, {"http.request_timeout_s", "300"}}},
        {"http = 1979-05-27\n" + MINIMAL, {{"http.request_timeout_s", "180"}}},
        {"voicevox = [\"http://h:1\"]\n" + MINIMAL,
         {{"voicevox.url", "\"http://h:1\""}, {"voicevox.args", "[]"}, {"aivis.url", "\"http://127.0.0.1:10101\""}}},
        {MINIMAL + "[voicevox]\nurl = \"http://h:2\"\nstartup_timeout_s = 0\n",
         {{"voicevox.startup_timeout_s", "0"}, {"voicevox.exe_path", "none"}, {"xtts.url", "\"http://localhost:8020\""}}},
        {MINIMAL + "[normalize]\ntarget_lufs = nan\n[audio.x]\n",
         {{"normalize.target_lufs", "f64 NaN"}}},
        {AUDIO + "sound_speed2 = 1\n[bgm]\ncrossfade_s = inf\nse_fade_out_s = -inf\n",
         {{"bgm.crossfade_s", "f64 inf"}, {"bgm.se_fade_out_s", "f64 -inf"}}},
        {MINIMAL + "[render]\nfont_size = 1e39\nline_spacing = -1e39\n",
         {{"render.font_size", "f32 inf"}, {"render.line_spacing", "f32 -inf"}}},
        {MINIMAL + "[voice]\ntrim_tail_margin_ms = 4294967295\n", {{"voice.trim_tail_margin_ms", "4294967295"}}},
        {MINIMAL + "[prompts]\nstyle = \"\u3000水彩\u3000\"\n", {{"prompts.style", "\"\u3000水彩\u3000\""}}},
        {"\xEF\xBB\xBF" + MINIMAL + "[render]\nwidth = 640\n", {{"render.width", "640"}}},
        {"[audio]\r\nsample_rate = 1\r\nmicrophone_spacing = 0.2\r\nsound_speed = 340.0\r\n"
         "air_absorption_coeff = 0.05\r\nroom_size = 0.1\r\nreverb_wet = 1.0\r\nreference_dist = 1.0\r\n"
         "mic_directivity = 0.5\r\nmic_angle = 30.0\r\n" + BGM,
         {{"audio.sample_rate", "1"}}},
    };
    for (const ReadCase& c : cases) {
        const auto loaded = load_config_text(c.document);
        ASSERT_TRUE(loaded) << c.document << "\n" << loaded.error().to_string();
        for (const auto& [name, text] : c.fields) EXPECT_EQ(field_text(*loaded, name), text) << c.document;
    }
}

struct FailCase {
    std::string document;
    std::string message;
};

TEST(ConfigLoad, RefusesWrongKindsWithTheirMessages)
{
    const std::vector<FailCase> cases = {
        {MINIMAL + "[render]\nwidth = \"1920\"\n", "invalid type: string \"1920\", expected u32"},
        {MINIMAL + "[render]\nwidth = -1\n", "invalid value: integer `-1`, expected u32"},
        {MINIMAL + "[render]\nwidth = 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
        {MINIMAL + "[render]\nfps = 30.0\n", "invalid type: floating point `30.0`, expected u32"},
        {MINIMAL + "[render]\njobs = -2\n", "invalid value: integer `-2`, expected u32"},
        {MINIMAL + "[render]\nfont_size = \"44\"\n", "invalid type: string \"44\", expected f32"},
        {MINIMAL + "[render]\npreset = 5\n", "invalid type: integer `5`, expected a string"},
        {MINIMAL + "[render]\nffmpeg = false\n", "invalid type: boolean `false`, expected a string"},
        {MINIMAL + "[render]\nsubtitle_show_speaker = \"no\"\n", "invalid type: string \"no\", expected a boolean"},
        {MINIMAL + "[render]\nfit = \"Cover\"\n", "unknown variant `Cover`, expected `contain` or `cover`"},
        {MINIMAL + "[render]\nstyle = \"Bubble\"\n", "unknown variant `Bubble`, expected `bubble` or `subtitle`"},
        {MINIMAL + "[render]\nfit = {}\n", "wanted exactly 1 element, found 0 elements"},
        {MINIMAL + "[render]\nfit = { cover = {}, contain = {} }\n", "wanted exactly 1 element, more than 1 element"},
        {MINIMAL + "[render]\nfit = 1\n", "wanted string or table"},
        {MINIMAL + "[render]\nfit = [\"cover\"]\n", "wanted string or table"},
        {MINIMAL + "[render]\nfit = { Cover = {} }\n", "unknown variant `Cover`, expected `contain` or `cover`"},
        {MINIMAL + "[render]\nfit = { cover = { a = 1 } }\n", "expected empty table"},
        {MINIMAL + "[render]\nfit = { cover = [1] }\n", "expected empty array"},
        {MINIMAL + "[render]\nfit = { cover = \"x\" }\n", "expected table, found string"},
        {MINIMAL + "[render]\nfit = { cover = 1 }\n", "expected table, found integer"},
        {MINIMAL + "[render]\nfit = { cover = 1.5 }\n", "expected table, found float"},
        {MINIMAL + "[render]\nfit = { cover = true }\n", "expected table, found boolean"},
        {MINIMAL + "[render]\nfit = { cover = 07:32:00 }\n", "expected table, found datetime"},
        {"render = \"x\"\n" + MINIMAL, "invalid type: string \"x\", expected struct RenderConfig"},
        {"render = [\"x\"]\n" + MINIMAL, "invalid type: string \"x\", expected u32"},
        {MINIMAL + "[[render]]\nwidth = 1\n", "invalid type: map, expected u32"},
        {MINIMAL + "[render]\nwidth = 1979-05-27\n", "invalid type: map, expected u32"},
        {MINIMAL + "[render]\nwidth = [1]\n", "invalid type: sequence, expected u32"},
        {"export = 1\n" + MINIMAL, "invalid type: integer `1`, expected struct ExportConfig"},
        {"voice = true\n" + MINIMAL, "invalid type: boolean `true`, expected struct VoiceConfig"},
        {"normalize = 1.5\n" + MINIMAL, "invalid type: floating point `1.5`, expected struct NormalizeConfig"},
        {"mix = \"x\"\n" + MINIMAL, "invalid type: string \"x\", expected struct MixConfig"},
        {"prompts = 0\n" + MINIMAL, "invalid type: integer `0`, expected struct PromptsConfig"},
        {MINIMAL + "[prompts]\nstyle = 1\n", "invalid type: integer `1`, expected a string"},
        // Sound, voice and loudness sections.
        {AUDIO + "[bgm]\nse_fade_out_s = 0.05\n", "missing field `crossfade_s`"},
        {AUDIO + "[bgm]\n", "missing field `crossfade_s`"},
        {AUDIO + "[bgm]\ncrossfade_s = 3.0\n", "missing field `se_fade_out_s`"},
        {"bgm = [3.0]\n" + AUDIO, "invalid length 1, expected struct BgmConfig with 2 elements"},
        {"bgm = 1979-05-27\n" + AUDIO, "missing field `crossfade_s`"},
        {"bgm = 3\n" + AUDIO, "invalid type: integer `3`, expected struct BgmConfig"},
        {AUDIO + "[bgm]\ncrossfade_s = 3.0\nse_fade_out_s = \"x\"\n", "invalid type: string \"x\", expected f64"},
        {MINIMAL + "[voice]\ntrim_head_margin_ms = 30.0\n", "invalid type: floating point `30.0`, expected u32"},
        {MINIMAL + "[voice]\ntrim_head_margin_ms = -1\n", "invalid value: integer `-1`, expected u32"},
        {MINIMAL + "[voice]\nallow_flac = 1\n", "invalid type: integer `1`, expected a boolean"},
        {MINIMAL + "[export]\nfcpxml_2997fps = \"true\"\n", "invalid type: string \"true\", expected a boolean"},
        // Audio and early reflections.
        {"[audio]\n" + BGM, "missing field `sample_rate`"},
        {"[audio]\nsample_rate = 48000\nmicrophone_spacing = 0.2\nsound_speed = 340.0\nair_absorption_coeff = 0.05\n"
         "room_size = 0.1\nreverb_wet = 1.0\nreference_dist = 1.0\nmic_directivity = 0.5\n" + BGM,
         "missing field `mic_angle`"},
        {"[audio]\nsample_rate = 48000\nmicrophone_spacing = 0.2\nsound_speed = 340.0\nair_absorption_coeff = 0.05\n"
         "room_sise = 0.1\nreverb_wet = 1.0\nreference_dist = 1.0\nmic_directivity = 0.5\nmic_angle = 30.0\n" + BGM,
         "missing field `room_size`"},
        {"[audio]\nsample_rate = 48000.0\n", "invalid type: floating point `48000.0`, expected u32"},
        {"[audio]\nsample_rate = -48000\n", "invalid value: integer `-48000`, expected u32"},
        {"[audio]\nsound_speed = \"fast\"\n", "invalid type: string \"fast\", expected f64"},
        {"audio = [48000, 0.2]\n" + BGM, "invalid length 2, expected struct AudioConfig with 10 elements"},
        {"audio = 48000\n", "invalid type: integer `48000`, expected struct AudioConfig"},
        {"audio = 1979-05-27\n" + BGM, "missing field `sample_rate`"},
        {AUDIO + "early_reflections = \"x\"\n", "invalid type: string \"x\", expected struct EarlyConfig"},
        {AUDIO + "[audio.early_reflections]\nenabled = 1\n", "invalid type: integer `1`, expected a boolean"},
        {AUDIO + "[audio.early_reflections]\nlistener_offset = [1.0]\n",
         "invalid length 1, expected an array of length 2"},
        {AUDIO + "[audio.early_reflections]\nroom_dims_min = [4, 5]\n",
         "invalid length 2, expected an array of length 3"},
        {AUDIO + "[audio.early_reflections]\nroom_dims_max = 25\n",
         "invalid type: integer `25`, expected an array of length 3"},
        {AUDIO + "[audio.early_reflections]\nlistener_offset = [true, 1]\n",
         "invalid type: boolean `true`, expected f64"},
        {AUDIO + "[audio.early_reflections]\nfloor = { reflection_coeff = 0.5 }\n",
         "missing field `absorption_cutoff_hz`"},
        {AUDIO + "[audio.early_reflections]\nfloor = {}\n", "missing field `reflection_coeff`"},
        {AUDIO + "[audio.early_reflections]\nfloor = 1979-05-27\n", "missing field `reflection_coeff`"},
        {AUDIO + "[audio.early_reflections]\nfloor = [0.5]\n",
         "invalid length 1, expected struct MaterialConfig with 2 elements"},
        {AUDIO + "[audio.early_reflections]\nfloor = 0.5\n",
         "invalid type: floating point `0.5`, expected struct MaterialConfig"},
        // Engine tables, read last.
        {MINIMAL + "[voicevox]\nexe_path = \"run\"\n", "missing field `url`"},
        {"xtts = 1979-05-27\n" + MINIMAL, "missing field `url`"},
        {MINIMAL + "[http]\nconnect_timeout_s = 10.5\n", "invalid type: floating point `10.5`, expected u64"},
        {MINIMAL + "[voicevox]\nurl = \"u\"\nstartup_timeout_s = -1\n", "invalid value: integer `-1`, expected u64"},
        {MINIMAL + "[aivis]\nurl = \"u\"\nargs = \"--port 1\"\n", "invalid type: string \"--port 1\", expected a sequence"},
        {MINIMAL + "[xtts]\nurl = \"u\"\nargs = [\"-m\", 1]\n", "invalid type: integer `1`, expected a string"},
        {MINIMAL + "[xtts]\nurl = 8020\n", "invalid type: integer `8020`, expected a string"},
        {"voicevox = [\"u\", \"e\", [], 1, 2]\n" + MINIMAL, "invalid length 5, expected 4 elements in sequence"},
        {"voicevox = []\n" + MINIMAL, "invalid length 0, expected struct EngineUrl with 4 elements"},
        {"http = [1, 2, 3]\n" + MINIMAL, "invalid length 3, expected 2 elements in sequence"},
        {"voicevox = \"http://h\"\n" + MINIMAL, "invalid type: string \"http://h\", expected struct EngineUrl"},
        {"http = 5\n" + MINIMAL, "invalid type: integer `5`, expected struct HttpConfig"},
        // Precedence: a failing section, then [audio], then [bgm], then the engines.
        {"[Audio]\n" + BGM, "missing field `audio`"},
        {"[adio]\n", "missing field `audio`"},
        {"", "missing field `audio`"},
        {"# only a comment\n", "missing field `audio`"},
        {AUDIO, "missing field `bgm`"},
        {"[voicevox]\n" + BGM, "missing field `audio`"},
        {AUDIO + "[render]\nwidth = \"x\"\n", "invalid type: string \"x\", expected u32"},
        {AUDIO + "[voicevox]\nexe_path = \"x\"\n", "missing field `bgm`"},
        {"[render]\nwidth = -5\n[audio]\nsample_rate = 1.5\n", "invalid value: integer `-5`, expected u32"},
    };
    for (const FailCase& c : cases) EXPECT_EQ(message_of(load_config_text(c.document)), c.message) << c.document;
}

TEST(ConfigLoad, ReportsUnreadableFilesWithTheSystemMessage)
{
    const auto missing = load_config_file(testing::fixture_path("config/no_such_file.toml"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), testing::missing_file_text());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    const auto folder = load_config_file(testing::fixture_path("config/"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().to_string(), testing::folder_as_file_text());
    EXPECT_EQ(folder.error().kind(), ErrorKind::Io);
    // Bytes that are not UTF-8, a syntax error and a mapping error are all faults of the document.
    for (const char* document : {"\xFF", "[audio", "[render]\nwidth = -5\n"})
        EXPECT_EQ(load_config_text(document).error().kind(), ErrorKind::Format) << document;
    const auto file = load_config_file(testing::fixture_path("config/every_key.toml"));
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->render.width, 1280u);
}

TEST(ConfigLoad, CheckedConfigGivesTheLinesToPrint)
{
    const auto builtin = load_checked_config(std::nullopt);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(*builtin, builtin_config());

    const auto missing = load_checked_config(path_from_utf8("設定/なし.toml"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().load_failed);
    EXPECT_EQ(missing.error().messages,
              std::vector<std::string>{"設定ファイルを読めません: 設定/なし.toml: " + testing::missing_folder_text()});

    const std::string bad = path_to_utf8(testing::fixture_path("config/errors/wrong_kind.toml"));
    const auto wrong = load_checked_config(bad);
    ASSERT_FALSE(wrong);
    ASSERT_EQ(wrong.error().messages.size(), 1u);
    // The TOML error text ends in a line feed, so printing the message as a
    // line leaves a blank line after it.
    EXPECT_TRUE(wrong.error().messages[0].starts_with("設定ファイルを読めません: " + bad + ": TOML parse error at line"));
    EXPECT_TRUE(wrong.error().messages[0].ends_with("expected u32\n"));

    const auto invalid = load_checked_config(testing::fixture_path("config/every_key.toml"));
    ASSERT_FALSE(invalid);
    EXPECT_FALSE(invalid.error().load_failed);
    EXPECT_EQ(invalid.error().messages, std::vector<std::string>{"[audio] sample_rate は 48000 固定です: 44100"});
}

} // namespace
} // namespace qrn
