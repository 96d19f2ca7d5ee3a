#include "qrn-config/config_validate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

namespace {

constexpr std::array<std::string_view, 9> PRESETS = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                      "medium",    "slow",      "slower",   "veryslow"};

// Two to four digits, the first not 0, then a lower-case k.
bool is_bitrate(std::string_view text)
{
    if (text.size() < 3 || text.size() > 5 || text.back() != 'k' || text.front() == '0') return false;
    for (char c : text.substr(0, text.size() - 1))
        if (!is_ascii_digit(c)) return false;
    return true;
}

// Collects the messages of the failing checks, in the order they run.
class Checks {
public:
    std::vector<std::string> problems;

    void require(bool ok, std::string message)
    {
        if (!ok) problems.push_back(std::move(message));
    }

    // A NaN fails every range: the comparisons below are all false for it.
    void normalize_range(std::string_view key, double value, double lo, double hi)
    {
        require(value >= lo && value <= hi, fmt::format("[normalize] {} は {}〜{} の範囲で指定してください: {}", key,
                                                        format_number(lo), format_number(hi), format_number(value)));
    }

    void positive_finite(std::string_view key, double value)
    {
        require(std::isfinite(value) && value > 0.0,
                fmt::format("[audio] {} は 0 より大きい有限の値で指定してください: {}", key, format_number(value)));
    }

    void range(std::string_view key, std::uint32_t value, std::uint32_t lo, std::uint32_t hi)
    {
        require(value >= lo && value <= hi, fmt::format("render.{} は {}〜{} にしてください: {}", key, lo, hi, value));
    }

    void even_range(std::string_view key, std::uint32_t value, std::uint32_t lo, std::uint32_t hi)
    {
        require(value >= lo && value <= hi && value % 2 == 0,
                fmt::format("render.{} は {}〜{} の偶数にしてください: {}", key, lo, hi, value));
    }

    void range(std::string_view key, float value, float lo, float hi)
    {
        require(std::isfinite(value) && value >= lo && value <= hi,
                fmt::format("render.{} は {}〜{} にしてください: {}", key, format_number(lo), format_number(hi),
                            format_number(value)));
    }

    void colour(std::string_view key, const std::string& text)
    {
        require(parse_hex_color(text).has_value(), fmt::format("render.{} は #RRGGBB の形にしてください: {}", key, text));
    }

    void ratio(std::string_view key, float value)
    {
        require(std::isfinite(value) && value > 0.0f && value <= 1.0f,
                fmt::format("render.{} は 0 より大きく 1 以下にしてください: {}", key, format_number(value)));
    }
};

void check_sound(Checks& c, const Config& config)
{
    c.normalize_range("target_lufs", config.normalize.target_lufs, -40.0, -10.0);
    c.normalize_range("max_boost_db", config.normalize.max_boost_db, 0.0, 48.0);
    c.normalize_range("max_cut_db", config.normalize.max_cut_db, 0.0, 48.0);
    const double ceiling = config.mix.master_ceiling_db;
    c.require(ceiling >= -6.0 && ceiling <= 0.0,
              fmt::format("[mix] master_ceiling_db は -6〜0 の範囲で指定してください: {}", format_number(ceiling)));

    const AudioConfig& audio = config.audio;
    c.require(audio.sample_rate == 48000, fmt::format("[audio] sample_rate は 48000 固定です: {}", audio.sample_rate));
    c.positive_finite("reference_dist", audio.reference_dist);
    c.positive_finite("sound_speed", audio.sound_speed);
    c.positive_finite("microphone_spacing", audio.microphone_spacing);
    // Only a finite spacing can be too wide; the check above names the rest.
    const double spacing = audio.microphone_spacing;
    c.require(!(std::isfinite(spacing) && spacing > 1.0),
              fmt::format("[audio] microphone_spacing は 1.0 m 以下で指定してください: {}", format_number(spacing)));
}

void check_video(Checks& c, const RenderConfig& r)
{
    c.even_range("width", r.width, 16, 7680);
    c.even_range("height", r.height, 16, 4320);
    c.range("fps", r.fps, 1, 120);
    c.range("crf", r.crf, 0, 51);
    c.require(std::ranges::find(PRESETS, r.preset) != PRESETS.end(),
              fmt::format("render.preset は {} のどれかにしてください: {}", fmt::join(PRESETS, " "), r.preset));
    c.require(is_bitrate(r.audio_bitrate),
              fmt::format("render.audio_bitrate は 2〜4 桁の数字に k を付けた形(例 192k)にしてください: {}",
                          r.audio_bitrate));
    c.range("jobs", r.jobs, 1, 64);
}

// The colour keys, in the order their checks run.
constexpr std::pair<std::string_view, std::string RenderConfig::*> COLOUR_KEYS[] = {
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

void check_colours(Checks& c, const RenderConfig& r)
{
    for (const auto& [key, member] : COLOUR_KEYS) c.colour(key, r.*member);
}

void check_drawing(Checks& c, const RenderConfig& r)
{
    c.range("font_size", r.font_size, 8.0f, 400.0f);
    c.range("line_spacing", r.line_spacing, 0.0f, 3.0f);
    c.range("bubble_stroke_width", r.bubble_stroke_width, 0.0f, 50.0f);
    c.range("note_stroke_width", r.note_stroke_width, 0.0f, 50.0f);
    c.range("bubble_padding", r.bubble_padding, 0, 500);
    c.range("note_padding", r.note_padding, 0, 500);
    c.range("subtitle_outline_width", r.subtitle_outline_width, 0.0f, 50.0f);
    c.range("subtitle_band_opacity", r.subtitle_band_opacity, 0.0f, 1.0f);
    c.range("subtitle_band_stroke_width", r.subtitle_band_stroke_width, 0.0f, 50.0f);
    c.range("speaker_stroke_width", r.speaker_stroke_width, 0.0f, 50.0f);
    c.range("subtitle_padding", r.subtitle_padding, 0, 500);
    c.range("speaker_padding", r.speaker_padding, 0, 500);
    if (r.style == RenderStyle::subtitle) {
        if (auto problem = check_subtitle_padding(r)) c.problems.push_back(std::move(*problem));
    }
    c.range("subtitle_margin_bottom", r.subtitle_margin_bottom, 0, 2000);
    c.range("margin", r.margin, 0, 2000);
    c.range("bubble_gap", r.bubble_gap, 0, 2000);
    c.range("tail_length", r.tail_length, 0, 2000);
    c.ratio("bubble_max_height_ratio", r.bubble_max_height_ratio);
    c.ratio("note_max_height_ratio", r.note_max_height_ratio);
    c.require(!r.font_path.empty(), "render.font_path は空にできません");
}

} // namespace

std::optional<Rgb> parse_hex_color(std::string_view text)
{
    if (text.size() != 7 || text.front() != '#') return std::nullopt;
    std::array<std::uint8_t, 6> digits{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto digit = hex_digit_value(text[i + 1]);
        if (!digit) return std::nullopt;
        digits[i] = *digit;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    return Rgb{byte(0), byte(2), byte(4)};
}

std::optional<std::string> check_subtitle_padding(const RenderConfig& render)
{
    const std::int64_t room = static_cast<std::int64_t>(render.width)
        - 2 * (static_cast<std::int64_t>(render.margin) + static_cast<std::int64_t>(render.subtitle_padding));
    // A NaN size compares false and passes; its own range check reports it.
    if (!(static_cast<double>(render.font_size) > static_cast<double>(room))) return std::nullopt;
    return fmt::format("render.subtitle_padding は字幕の本文を 1 文字(font_size)以上確保できる大きさにしてください: {}",
                       render.subtitle_padding);
}

std::vector<std::string> validate_config(const Config& config)
{
    Checks checks;
    check_sound(checks, config);
    check_video(checks, config.render);
    check_colours(checks, config.render);
    check_drawing(checks, config.render);
    return std::move(checks.problems);
}

} // namespace qrn
