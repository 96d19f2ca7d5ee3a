#pragma once
// The typed configuration of a run. Every field starts at the value the
// built-in configuration text gives it, so a default-built section equals an
// absent one; keys that a document must name are still required when loading.
// A loaded Config is never changed and may be read from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults.hpp"
#include "qrn-base/render_style.hpp"

namespace qrn {

// The font that the built-in configuration names.
using platform::DEFAULT_FONT_PATH;

// One room surface.
struct MaterialConfig {
    double reflection_coeff = 0.0;     // required
    double absorption_cutoff_hz = 0.0; // required

    friend bool operator==(const MaterialConfig&, const MaterialConfig&) = default;
};

// [audio.early_reflections]; every key optional.
struct EarlyConfig {
    bool enabled = true;
    double ear_height = 1.2;
    std::array<double, 2> listener_offset{0.0, 0.0};
    std::array<double, 3> room_dims_min{4.0, 5.0, 3.0};
    std::array<double, 3> room_dims_max{25.0, 45.0, 18.0};
    MaterialConfig floor{0.5, 3500.0};
    MaterialConfig ceiling{0.6, 6000.0};
    MaterialConfig front_wall{0.85, 10000.0};
    MaterialConfig back_wall{0.4, 4000.0};
    MaterialConfig side_walls{0.7, 8000.0};
    double early_level = 1.0;
    double wet_distance_slope = 0.1;

    friend bool operator==(const EarlyConfig&, const EarlyConfig&) = default;
};

// [audio]; the nine scalar keys are required.
struct AudioConfig {
    std::uint32_t sample_rate = 48000;
    double microphone_spacing = 0.2;
    double sound_speed = 340.0;
    double air_absorption_coeff = 0.05;
    double room_size = 0.1;
    double reverb_wet = 1.0;
    double reference_dist = 1.0;
    double mic_directivity = 0.5;
    double mic_angle = 30.0;
    EarlyConfig early_reflections;

    friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

// [bgm]; both keys required.
struct BgmConfig {
    double crossfade_s = 3.0;
    double se_fade_out_s = 0.05;

    friend bool operator==(const BgmConfig&, const BgmConfig&) = default;
};

struct ExportConfig {
    bool fcpxml_2997fps = false;

    friend bool operator==(const ExportConfig&, const ExportConfig&) = default;
};

struct VoiceConfig {
    double trim_threshold_db = -50.0;
    std::uint32_t trim_head_margin_ms = 30;
    std::uint32_t trim_tail_margin_ms = 80;
    std::uint32_t placeholder_ms_per_char = 200;
    bool allow_flac = false;

    friend bool operator==(const VoiceConfig&, const VoiceConfig&) = default;
};

struct NormalizeConfig {
    double target_lufs = -17.3;
    double max_boost_db = 24.0;
    double max_cut_db = 24.0;
    bool dump_prefade = false;

    friend bool operator==(const NormalizeConfig&, const NormalizeConfig&) = default;
};

struct MixConfig {
    double master_ceiling_db = -1.0;

    friend bool operator==(const MixConfig&, const MixConfig&) = default;
};

// [render]: 46 keys, all optional. Colours are "#RRGGBB" texts kept as written.
struct RenderConfig {
    // Video, materials, tools and workers.
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t fps = 30;
    std::uint32_t crf = 20;
    std::string preset = "medium";
    std::string audio_bitrate = "192k";
    Fit fit = Fit::contain;
    std::string background = "#000000";
    std::optional<std::string> default_image;
    std::optional<std::string> ffmpeg;
    std::optional<std::string> ffprobe;
    std::uint32_t jobs = 1;
    // Font and text.
    std::string font_path = DEFAULT_FONT_PATH;
    std::uint32_t font_index = 0;
    float font_size = 44.0f;
    float line_spacing = 0.4f;
    // Bubbles and notes.
    std::string bubble_fill = "#FFFFFF";
    std::string bubble_stroke = "#000000";
    float bubble_stroke_width = 4.0f;
    std::uint32_t bubble_padding = 28;
    std::string note_fill = "#FFFBE6";
    std::string note_stroke = "#000000";
    float note_stroke_width = 3.0f;
    std::uint32_t note_padding = 20;
    std::string text_color = "#000000";
    std::uint32_t margin = 40;
    std::uint32_t bubble_gap = 24;
    std::uint32_t tail_length = 80;
    float bubble_max_height_ratio = 0.55f;
    float note_max_height_ratio = 0.6f;
    // Style of dialogue lines.
    RenderStyle style = RenderStyle::bubble;
    // Subtitles.
    std::string subtitle_text_color = "#FFFFFF";
    std::string subtitle_outline_color = "#000000";
    float subtitle_outline_width = 3.0f;
    std::string subtitle_band_fill = "#000000";
    float subtitle_band_opacity = 0.0f;
    std::string subtitle_band_stroke = "#FFFFFF";
    float subtitle_band_stroke_width = 0.0f;
    std::uint32_t subtitle_padding = 20;
    std::uint32_t subtitle_margin_bottom = 40;
    bool subtitle_show_speaker = true;
    // Speaker label of a subtitle.
    std::string speaker_text_color = "#FFFFFF";
    std::string speaker_fill = "#333333";
    std::string speaker_stroke = "#FFFFFF";
    float speaker_stroke_width = 2.0f;
    std::uint32_t speaker_padding = 10;

    friend bool operator==(const RenderConfig&, const RenderConfig&) = default;
};

inline constexpr const char* DEFAULT_PROMPT_SUFFIX = "縦横比 16:9。画像の中に文字・吹き出しを入れない。";

struct PromptsConfig {
    std::string style;
    std::string suffix = DEFAULT_PROMPT_SUFFIX;

    friend bool operator==(const PromptsConfig&, const PromptsConfig&) = default;
};

// One engine table; `url` is required when the table is written.
struct EngineUrl {
    std::string url;
    std::optional<std::string> exe_path;
    std::vector<std::string> args;
    std::optional<std::uint64_t> startup_timeout_s; // none: the engine layer waits 60 s

    friend bool operator==(const EngineUrl&, const EngineUrl&) = default;
};

struct HttpConfig {
    std::uint64_t connect_timeout_s = 10;
    std::uint64_t request_timeout_s = 180;

    friend bool operator==(const HttpConfig&, const HttpConfig&) = default;
};

inline constexpr const char* DEFAULT_VOICEVOX_URL = "http://127.0.0.1:50021";
inline constexpr const char* DEFAULT_AIVIS_URL = "http://127.0.0.1:10101";
inline constexpr const char* DEFAULT_XTTS_URL = "http://localhost:8020";

// The engine tables, which stand at the top level of the document.
struct EnginesConfig {
    EngineUrl voicevox{DEFAULT_VOICEVOX_URL, std::nullopt, {}, std::nullopt};
    EngineUrl aivis{DEFAULT_AIVIS_URL, std::nullopt, {}, std::nullopt};
    EngineUrl xtts{DEFAULT_XTTS_URL, std::nullopt, {}, std::nullopt};
    HttpConfig http;

    friend bool operator==(const EnginesConfig&, const EnginesConfig&) = default;
};

struct Config {
    AudioConfig audio;
    BgmConfig bgm;
    ExportConfig export_; // [export]
    VoiceConfig voice;
    NormalizeConfig normalize;
    MixConfig mix;
    RenderConfig render;
    PromptsConfig prompts;
    EnginesConfig engines; // [voicevox], [aivis], [xtts], [http]

    friend bool operator==(const Config&, const Config&) = default;
};

} // namespace qrn
