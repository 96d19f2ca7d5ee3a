#include "qrn-audio/processor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

#include <fmt/format.h>

#include "qrn-audio/loudness.hpp"
#include "qrn-audio/microphones.hpp"
#include "qrn-audio/room.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/saturating.hpp"

namespace qrn {

namespace {

constexpr const char* kOutOfMemory = "メモリが足りません";

std::string finite_message(const char* name, double value)
{
    return fmt::format("{} が有限の値ではありません: {}", name, format_number(value));
}

// --- settings ---------------------------------------------------------------

Result<void> check_positive(const AudioConfig& s)
{
    const std::array<std::pair<const char*, double>, 3> positive{
        {{"reference_dist", s.reference_dist}, {"sound_speed", s.sound_speed},
         {"microphone_spacing", s.microphone_spacing}}};
    for (const auto& [name, value] : positive)
        if (!(value > 0.0 && std::isfinite(value)))
            return fail(
                fmt::format("[audio] {} は 0 より大きい有限の値にしてください: {}", name, format_number(value)));
    if (s.microphone_spacing > 1.0)
        return fail(fmt::format("[audio] microphone_spacing は {} m 以下にしてください: {}", format_number(1.0),
                                format_number(s.microphone_spacing)));
    return {};
}

Result<void> check_finite(const AudioConfig& s)
{
    const EarlyConfig& e = s.early_reflections;
    std::vector<std::pair<const char*, double>> values{
        {"microphone_spacing", s.microphone_spacing},
        {"sound_speed", s.sound_speed},
        {"air_absorption_coeff", s.air_absorption_coeff},
        {"room_size", s.room_size},
        {"reverb_wet", s.reverb_wet},
        {"reference_dist", s.reference_dist},
        {"mic_directivity", s.mic_directivity},
        {"mic_angle", s.mic_angle},
        {"ear_height", e.ear_height},
        {"early_level", e.early_level},
        {"wet_distance_slope", e.wet_distance_slope},
        {"listener_offset[0]", e.listener_offset[0]},
        {"listener_offset[1]", e.listener_offset[1]},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        values.emplace_back("room_dims_min", e.room_dims_min[i]);
        values.emplace_back("room_dims_max", e.room_dims_max[i]);
    }
    for (const MaterialConfig* m : {&e.floor, &e.ceiling, &e.front_wall, &e.back_wall, &e.side_walls}) {
        values.emplace_back("reflection_coeff", m->reflection_coeff);
        values.emplace_back("absorption_cutoff_hz", m->absorption_cutoff_hz);
    }
    for (const auto& [name, value] : values)
        if (!std::isfinite(value))
            return fail("[audio] " + finite_message(name, value));
    return {};
}

Result<void> check_settings(const AudioConfig& s)
{
    if (auto ok = check_positive(s); !ok) return ok;
    if (auto ok = check_finite(s); !ok) return ok;
    if (s.reverb_wet < 0.0)
        return fail(fmt::format("[audio] reverb_wet は 0 以上にしてください: {}", format_number(s.reverb_wet)));
    if (s.room_size < 0.0 || s.room_size > 1.0)
        return fail(fmt::format("[audio] room_size は 0〜1 にしてください: {}", format_number(s.room_size)));
    if (s.mic_directivity < 0.0 || s.mic_directivity > 1.0)
        return fail(
            fmt::format("[audio] mic_directivity は 0〜1 にしてください: {}", format_number(s.mic_directivity)));
    return {};
}

Result<void> calibrate(VoiceProcessor& processor)
{
    const double reference = processor.settings.reference_dist;
    const std::string hint = fmt::format("(reference_dist={} などの設定を確認してください)", format_number(reference));
    const std::vector<float>& signal = standard_calibration_signal();
    const auto loudness_in = loudness_mono(signal);
    if (!loudness_in) return fail("較正信号のラウドネスを測定できませんでした");
    RoomSettings room;
    room.reverb_wet = 0.0; // the configured room, without late reverberation
    auto out = spatialize_line(processor, signal, calibration_reference_line(reference), room, 1.0);
    if (!out) return fail(std::move(out.error().context("較正信号の処理に失敗しました" + hint)));
    const auto loudness_out = loudness_stereo(*out);
    if (!loudness_out) return fail("較正信号の出力のラウドネスを測定できませんでした" + hint);
    const double gain = std::pow(10.0, (*loudness_in - *loudness_out) / 20.0);
    if (!(gain > 0.0 && std::isfinite(gain)))
        return fail(fmt::format("基準ゲインを求められませんでした{}: {}", hint, format_number(gain)));
    processor.reference_gain = gain;
    return {};
}

// --- one line ---------------------------------------------------------------

Result<void> check_line(std::span<const float> samples, const CastDef& cast, double gain)
{
    if (samples.empty()) return fail("音声データが空です(0サンプル)");
    if (samples.size() > MAX_TRACK_SAMPLES) return fail(fmt::format("音声データが長すぎます({}サンプル)", samples.size()));
    if (!std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); }))
        return fail("音声データに NaN または無限大が含まれています");
    if (!std::isfinite(cast.pan)) return fail(finite_message("pan", cast.pan));
    if (!std::isfinite(cast.distance)) return fail(finite_message("distance", cast.distance));
    if (!std::isfinite(cast.volume)) return fail(finite_message("volume", cast.volume));
    if (cast.height && !std::isfinite(*cast.height)) return fail(finite_message("height", *cast.height));
    if (!std::isfinite(cast.height_offset)) return fail(finite_message("height_offset", cast.height_offset));
    if (!std::isfinite(gain)) return fail(finite_message("基準ゲイン", gain));
    return {};
}

// Checks the plan and makes its impulse response ahead of the line's work.
Result<void> prepare_reverb(VoiceProcessor& processor, const ReverbPlan& r)
{
    if (!r.on) return {};
    if (!(std::isfinite(r.wet) && r.wet >= 0.0 && r.wet <= MAX_REVERB_WET))
        return fail(fmt::format("残響の混合比 actual_wet が範囲外です: {}", format_number(r.wet)));
    // The response's own checks refuse a length out of range.
    if (auto ir = late_reverb_ir(processor.ir_cache, r.q, r.pre_delay); !ir) return fail(ir.error());
    return {};
}

// Adds the late reverberation and gives the line back its loudness.
Result<void> add_reverb(VoiceProcessor& processor, std::span<StereoFrame> frames, const ReverbPlan& r,
                        double distance)
{
    if (auto done = convolve_reverb(processor.ir_cache, frames, r.q, r.pre_delay, static_cast<float>(r.wet)); !done)
        return done;
    if (!(r.wet > 0.0)) return {};
    const CompensationKey key{r.q, r.pre_delay,
                              saturate_cast<std::uint32_t>(std::round(r.wet * 100.0)),
                              saturate_cast<std::uint32_t>(std::round(2.0 * std::clamp(distance, 0.0, 50.0)))};
    const auto gain = cached_compensation_gain(processor.compensation_cache, processor.ir_cache,
                                               processor.settings.air_absorption_coeff, key);
    if (!gain) return fail(gain.error());
    for (StereoFrame& f : frames) {
        f.left *= *gain;
        f.right *= *gain;
    }
    return {};
}

// Sets one microphone's direct sound, air-filtered, from `offset` on.
void set_direct(std::span<StereoFrame> frames, float StereoFrame::*channel, std::span<const float> samples,
                std::uint64_t offset, double distance, float gain, const AudioConfig& s)
{
    AirAbsorption air(distance, s.sample_rate, s.air_absorption_coeff);
    for (std::size_t i = 0; i < samples.size(); ++i) frames[offset + i].*channel = air.step(samples[i]) * gain;
}

Result<std::vector<StereoFrame>> place_line(VoiceProcessor& processor, std::span<const float> samples,
                                            const CastDef& cast, const RoomSettings& room, double gain)
{
    const AudioConfig& s = processor.settings;
    if (auto ok = check_line(samples, cast, gain); !ok) return fail(ok.error());
    const auto choice = choose_room(s, cast, room);
    if (!choice) return fail(choice.error());
    const auto geometry = room_geometry(s, room, choice->size);
    if (!geometry) return fail(geometry.error());
    const auto acoustics = room_acoustics(s, *geometry);
    if (!acoustics) return fail(acoustics.error());
    const ReverbPlan reverb = plan_reverb(s, *acoustics, choice->wet_scale, cast.distance);
    if (auto ok = prepare_reverb(processor, reverb); !ok) return fail(ok.error());
    const auto direct = direct_sound(s, cast, gain);
    if (!direct) return fail(direct.error());

    const std::uint64_t first = direct->first_arrival();
    const double source_height = cast.height.value_or(geometry->listener_z) + cast.height_offset;
    const auto reflections = reflection_paths(s, *geometry, cast.distance, degrees_to_radians(cast.pan),
                                              source_height, direct->base_gain, first);

    std::uint64_t spread = std::max(direct->left_arrival - first, direct->right_arrival - first);
    for (const ReflectionPath& p : reflections) spread = std::max({spread, p.left_offset, p.right_offset});
    std::uint64_t length = add_saturating(samples.size(), spread);
    if (reverb.on)
        length = add_saturating(
            length, add_saturating(saturate_cast<std::uint64_t>(s.sample_rate * reverb.q), reverb.pre_delay));
    if (length > MAX_TRACK_SAMPLES)
        return fail(fmt::format("出力が長すぎます(上限 {} サンプル = 3600 秒)", MAX_TRACK_SAMPLES));

    // The earlier microphone's direct sound starts at frame 0.
    std::vector<StereoFrame> frames(length, StereoFrame{0.0f, 0.0f});
    set_direct(frames, &StereoFrame::left, samples, direct->left_arrival - first, direct->left.distance,
               direct->left_gain, s);
    set_direct(frames, &StereoFrame::right, samples, direct->right_arrival - first, direct->right.distance,
               direct->right_gain, s);
    for (const ReflectionPath& p : reflections) {
        render_reflection(samples, p, [&](std::size_t i, float v) {
            frames[p.left_offset + i].left += v * p.left_gain;
            frames[p.right_offset + i].right += v * p.right_gain;
        });
    }
    if (reverb.on)
        if (auto ok = add_reverb(processor, frames, reverb, cast.distance); !ok) return fail(ok.error());
    return frames;
}

} // namespace

Result<std::unique_ptr<VoiceProcessor>> build_voice_processor(const AudioConfig& settings)
{
    if (auto ok = check_settings(settings); !ok) return fail(ok.error());
    try {
        auto processor = std::make_unique<VoiceProcessor>(settings);
        if (auto ok = calibrate(*processor); !ok) return fail(ok.error());
        return processor;
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory);
    }
}

Result<std::vector<StereoFrame>> process_voice(VoiceProcessor& processor, std::span<const float> samples,
                                               const CastDef& cast, const RoomSettings& room)
{
    return spatialize_line(processor, samples, cast, room, processor.reference_gain);
}

Result<std::vector<StereoFrame>> spatialize_line(VoiceProcessor& processor, std::span<const float> samples,
                                                 const CastDef& cast, const RoomSettings& room, double gain)
{
    try {
        return place_line(processor, samples, cast, room, gain);
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory);
    }
}

CastDef calibration_reference_line(double reference_dist)
{
    CastDef line;
    line.role = "基準";
    line.pan = 0.0;
    line.distance = reference_dist;
    line.volume = 1.0;
    return line;
}

} // namespace qrn
