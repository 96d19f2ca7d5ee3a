#pragma once
// A script folder as a build leaves it, for the render tests: the script,
// the mix full_dialogue.wav and timeline/timeline.json naming both by their
// digests, with a small configuration that renders fast (a tiny screen, a
// small font, a fast preset that still makes High-profile H.264) and the real ffmpeg of the setup.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/sha256.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-timeline/timeline.hpp"
#include "temp_dir.hpp"
#include "wav_builder.hpp"
#include "built_paths.hpp"

namespace qrn::testing {

inline constexpr const char* PROJECT_SCRIPT = "台本.txt";
// The real ffmpeg of the setup; the Windows tests run under Wine, which shows
// the Unix root as drive Z:, with the Windows programs of their own prefix.
#ifdef _WIN32
inline const std::string REAL_FFMPEG = std::string(built::ffmpeg_bin) + "/ffmpeg.exe";
inline const std::string REAL_FFPROBE = std::string(built::ffmpeg_bin) + "/ffprobe.exe";
inline constexpr const char* REAL_FONT = "Z:/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
#else
inline constexpr const char* REAL_FFMPEG = "/opt/quorvane-ffmpeg/bin/ffmpeg";
inline constexpr const char* REAL_FFPROBE = "/opt/quorvane-ffmpeg/bin/ffprobe";
inline constexpr const char* REAL_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
#endif

inline LineEntry project_line(std::string id, std::string cast, std::string text, std::int64_t start, std::int64_t end)
{
    LineEntry line;
    line.scene = id.substr(0, 3);
    line.take = id.substr(0, 3) + "_" + id.substr(4);
    line.id = std::move(id);
    line.cast = std::move(cast);
    line.text = std::move(text);
    line.start_ms = start;
    line.end_ms = end;
    line.missing = true;
    line.reason = Reason::no_file;
    return line;
}

// The timeline with its takes filled in from the lines, as a build writes it.
inline Timeline project_timeline(std::int64_t duration_ms, std::vector<SceneEntry> scenes, std::vector<LineEntry> lines)
{
    Timeline t;
    t.script = PROJECT_SCRIPT;
    t.duration_ms = duration_ms;
    t.normalize.target_lufs = -17.3;
    std::vector<std::string> cast;
    for (const LineEntry& line : lines) {
        if (std::find(cast.begin(), cast.end(), line.cast) == cast.end()) cast.push_back(line.cast);
        t.takes.push_back({line.take, {std::nullopt}, {}, std::nullopt, true, Reason::no_file});
    }
    for (const std::string& name : cast) t.cast.push_back({name, "話者", std::nullopt});
    t.scenes = std::move(scenes);
    t.lines = std::move(lines);
    return t;
}

// Stereo 16-bit sound at 48 kHz, `ms` long: bursts of a gliding tone, so
// that the sound check has something to align; silent when `silent`.
inline std::string speech_like_wav(std::int64_t ms, bool silent = false)
{
    const std::size_t frames = static_cast<std::size_t>(ms) * 48;
    std::vector<std::int32_t> values;
    values.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double gate = std::fmod(t, 0.7) < 0.45 ? 1.0 : 0.0;
        const double v = silent ? 0.0 : 0.3 * gate * std::sin(2 * std::numbers::pi * (220.0 + 80.0 * t) * t);
        const auto sample = static_cast<std::int32_t>(std::lround(v * 32767.0));
        values.push_back(sample);
        values.push_back(sample);
    }
    test::WavSpec spec;
    spec.channels = 2;
    spec.data = test::int_samples(values, 2);
    const auto bytes = test::wav_bytes(spec);
    return std::string(bytes.begin(), bytes.end());
}

inline void write_built_project(const std::filesystem::path& folder, Timeline timeline, const std::string& wav)
{
    std::filesystem::create_directories(folder / "timeline");
    write_file(folder / PROJECT_SCRIPT, "@scene テスト\n@script\n");
    write_file(folder / "full_dialogue.wav", wav);
    timeline.script_sha256 = sha256_file(folder / PROJECT_SCRIPT).value();
    timeline.audio_sha256 = sha256_file(folder / "full_dialogue.wav").value();
    write_file(folder / "timeline" / "timeline.json", timeline.to_json());
}

// The built-in configuration with its [render] section replaced: a 160 x 90
// video at 10 frames a second, with `extra` lines added to the section and
// `ffmpeg` as the ffmpeg program.
inline std::string small_render_config(std::string_view extra = {}, std::string_view ffmpeg = REAL_FFMPEG,
                                       std::string_view ffprobe = REAL_FFPROBE)
{
    std::string text(builtin_config_text());
    const auto start = text.find("[render]\r\n");
    const auto end = text.find("\r\n[", start + 1);
    text.erase(start, end + 2 - start);
    return text + fmt::format("[render]\nwidth = 160\nheight = 90\nfps = 10\npreset = \"veryfast\"\nfont_size = 12.0\n"
                       "bubble_padding = 6\nnote_padding = 6\nmargin = 4\nbubble_gap = 4\ntail_length = 8\n"
                       "subtitle_padding = 4\nsubtitle_margin_bottom = 4\nbubble_stroke_width = 2.0\n"
                       "ffmpeg = \"{}\"\nffprobe = \"{}\"\n{}\n",
                       ffmpeg, ffprobe, extra);
}

} // namespace qrn::testing
