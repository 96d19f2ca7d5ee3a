/*
 * Turns a Config into a flat list of labelled texts, one entry per field, so that each entry
 * carries the name of its field. The text_of overloads render each kind of value, and they compose
 * for optional, array and string-vector values. Describer holds the growing list; its add
 * overloads either render one value or split a nested struct into dotted sub-keys. describe walks
 * every section of the Config, hands each field to Describer in a fixed order, then gives up the
 * finished list.
 */
#pragma once
// Helpers shared by the configuration tests: every field of a Config as
// (name, text) in declared order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qrn-base/numbers.hpp"
#include "qrn-config/config.hpp"

namespace qrn::config_test {

// Integer types print as plain decimal with no tag, so 48000 gives "48000".
inline std::string text_of(std::uint32_t v) { return std::to_string(v); }
inline std::string text_of(std::uint64_t v) { return std::to_string(v); }
// Floating values carry an "f64 " or "f32 " tag, so the same number held as a double and as a
// float gives different text; the digits themselves come from format_number.
inline std::string text_of(double v) { return "f64 " + format_number(v); }
inline std::string text_of(float v) { return "f32 " + format_number(v); }
inline std::string text_of(bool v) { return v ? "true" : "false"; }
// Strings are quoted, so an empty string reads as two quote marks and cannot be mistaken for the
// "none" of an absent optional.
inline std::string text_of(const std::string& v) { return '"' + v + '"'; }
// Enumerations print as the name that name_of gives them.
inline std::string text_of(Fit v) { return std::string(name_of(v)); }
inline std::string text_of(RenderStyle v) { return std::string(name_of(v)); }

// An empty optional gives "none"; a set one gives the text of its value, so an optional string x
// gives x in quotes.
template <class T>
std::string text_of(const std::optional<T>& v)
{
    return v ? text_of(*v) : "none";
}

// Fixed arrays print as "[a, b, c]"; the separator goes before every element but the first, and N
// of zero gives "[]".
template <class T, std::size_t N>
std::string text_of(const std::array<T, N>& v)
{
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + text_of(v[i]);
    return out + "]";
}

// Same layout as the array form; an empty vector gives "[]", and the string overload quotes each
// element.
inline std::string text_of(const std::vector<std::string>& v)
{
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + text_of(v[i]);
    return out + "]";
}

using Described = std::vector<std::pair<std::string, std::string>>;

// Collects (name, text) pairs in call order; out is public so that describe can take the finished
// list.
class Describer {
public:
    Described out;
    // Any value with a text_of overload is stored under the given name unchanged.
    template <class T>
    void add(std::string name, const T& value)
    {
        out.emplace_back(std::move(name), text_of(value));
    }
    // A material is not one value: it becomes two entries, name.reflection_coeff and
    // name.absorption_cutoff_hz. For a MaterialConfig argument this non-template overload is
    // chosen over the generic add.
    void add(const std::string& name, const MaterialConfig& m)
    {
        add(name + ".reflection_coeff", m.reflection_coeff);
        add(name + ".absorption_cutoff_hz", m.absorption_cutoff_hz);
    }
    // An engine entry expands to four dotted sub-keys in this fixed order.
    void add(const std::string& name, const EngineUrl& e)
    {
        add(name + ".url", e.url);
        add(name + ".exe_path", e.exe_path);
        add(name + ".args", e.args);
        add(name + ".startup_timeout_s", e.startup_timeout_s);
    }
};

// Every field of the configuration, in declared order.
inline Described describe(const Config& c)
{
    // The labels are names for the tests, not full paths: early-reflection fields use an "early."
    // prefix, and engine entries use the bare engine name.
    Describer d;
    const AudioConfig& a = c.audio;
    d.add("audio.sample_rate", a.sample_rate);
    d.add("audio.microphone_spacing", a.microphone_spacing);
    d.add("audio.sound_speed", a.sound_speed);
    d.add("audio.air_absorption_coeff", a.air_absorption_coeff);
    d.add("audio.room_size", a.room_size);
    d.add("audio.reverb_wet", a.reverb_wet);
    d.add("audio.reference_dist", a.reference_dist);
    d.add("audio.mic_directivity", a.mic_directivity);
    d.add("audio.mic_angle", a.mic_angle);
    const EarlyConfig& e = a.early_reflections;
    d.add("early.enabled", e.enabled);
    d.add("early.ear_height", e.ear_height);
    d.add("early.listener_offset", e.listener_offset);
    d.add("early.room_dims_min", e.room_dims_min);
    d.add("early.room_dims_max", e.room_dims_max);
    // Each wall surface goes through the MaterialConfig overload, so floor adds
    // early.floor.reflection_coeff and early.floor.absorption_cutoff_hz.
    d.add("early.floor", e.floor);
    d.add("early.ceiling", e.ceiling);
    d.add("early.front_wall", e.front_wall);
    d.add("early.back_wall", e.back_wall);
    d.add("early.side_walls", e.side_walls);
    d.add("early.early_level", e.early_level);
    d.add("early.wet_distance_slope", e.wet_distance_slope);
    d.add("bgm.crossfade_s", c.bgm.crossfade_s);
    d.add("bgm.se_fade_out_s", c.bgm.se_fade_out_s);
    d.add("export.fcpxml_2997fps", c.export_.fcpxml_2997fps);
    d.add("voice.trim_threshold_db", c.voice.trim_threshold_db);
    d.add("voice.trim_head_margin_ms", c.voice.trim_head_margin_ms);
    d.add("voice.trim_tail_margin_ms", c.voice.trim_tail_margin_ms);
    d.add("voice.placeholder_ms_per_char", c.voice.placeholder_ms_per_char);
    d.add("voice.allow_flac", c.voice.allow_flac);
    d.add("normalize.target_lufs", c.normalize.target_lufs);
    d.add("normalize.max_boost_db", c.normalize.max_boost_db);
    d.add("normalize.max_cut_db", c.normalize.max_cut_db);
    d.add("normalize.dump_prefade", c.normalize.dump_prefade);
    d.add("mix.master_ceiling_db", c.mix.master_ceiling_db);
    const RenderConfig& r = c.render;
    d.add("render.width", r.width);
    d.add("render.height", r.height);
    d.add("render.fps", r.fps);
    d.add("render.crf", r.crf);
    d.add("render.preset", r.preset);
    d.add("render.audio_bitrate", r.audio_bitrate);
    d.add("render.fit", r.fit);
    d.add("render.background", r.background);
    d.add("render.default_image", r.default_image);
    d.add("render.ffmpeg", r.ffmpeg);
    d.add("render.ffprobe", r.ffprobe);
    d.add("render.jobs", r.jobs);
    d.add("render.font_path", r.font_path);
    d.add("render.font_index", r.font_index);
    d.add("render.font_size", r.font_size);
    d.add("render.line_spacing", r.line_spacing);
    d.add("render.bubble_fill", r.bubble_fill);
    d.add("render.bubble_stroke", r.bubble_stroke);
    d.add("render.bubble_stroke_width", r.bubble_stroke_width);
    d.add("render.bubble_padding", r.bubble_padding);
    d.add("render.note_fill", r.note_fill);
    d.add("render.note_stroke", r.note_stroke);
    d.add("render.note_stroke_width", r.note_stroke_width);
    d.add("render.note_padding", r.note_padding);
    d.add("render.text_color", r.text_color);
    d.add("render.margin", r.margin);
    d.add("render.bubble_gap", r.bubble_gap);
    d.add("render.tail_length", r.tail_length);
    d.add("render.bubble_max_height_ratio", r.bubble_max_height_ratio);
    d.add("render.note_max_height_ratio", r.note_max_height_ratio);
    d.add("render.style", r.style);
    d.add("render.subtitle_text_color", r.subtitle_text_color);
    d.add("render.subtitle_outline_color", r.subtitle_outline_color);
    d.add("render.subtitle_outline_width", r.subtitle_outline_width);
    d.add("render.subtitle_band_fill", r.subtitle_band_fill);
    d.add("render.subtitle_band_opacity", r.subtitle_band_opacity);
    d.add("render.subtitle_band_stroke", r.subtitle_band_stroke);
    d.add("render.subtitle_band_stroke_width", r.subtitle_band_stroke_width);
    d.add("render.subtitle_padding", r.subtitle_padding);
    d.add("render.subtitle_margin_bottom", r.subtitle_margin_bottom);
    d.add("render.subtitle_show_speaker", r.subtitle_show_speaker);
    d.add("render.speaker_text_color", r.speaker_text_color);
    d.add("render.speaker_fill", r.speaker_fill);
    d.add("render.speaker_stroke", r.speaker_stroke);
    d.add("render.speaker_stroke_width", r.speaker_stroke_width);
    d.add("render.speaker_padding", r.speaker_padding);
    d.add("prompts.style", c.prompts.style);
    d.add("prompts.suffix", c.prompts.suffix);
    // Each engine expands through the EngineUrl overload into four entries, from voicevox.url
    // through voicevox.startup_timeout_s.
    d.add("voicevox", c.engines.voicevox);
    d.add("aivis", c.engines.aivis);
    d.add("xtts", c.engines.xtts);
    d.add("http.connect_timeout_s", c.engines.http.connect_timeout_s);
    d.add("http.request_timeout_s", c.engines.http.request_timeout_s);
    // Moving the list out leaves the local Describer empty, and it is destroyed right after.
    return std::move(d.out);
}

} // namespace qrn::config_test
