/*
 * Works out the room a line plays in, in steps the caller chains. choose_room picks the size and
 * wet scale. room_geometry turns that size, or the scene's explicit sides, into metres and a
 * listener position. room_acoustics derives the Sabine reverberation time, the pre-delay and the
 * room's own wet ratio from the sides and the surface materials. plan_reverb then adds the wet
 * scale and the source distance. The first three steps return a failure with a message on
 * non-finite values, while plan_reverb leaves a non-finite wet as NaN.
 */
#include "qrn-audio/room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qrn-audio/reverb.hpp"
#include "qrn-base/numbers.hpp"

namespace qrn {

namespace {

// The range plan_reverb clamps the reverberation time to, in seconds.
constexpr double kMinRt60 = 0.05;
constexpr double kMaxRt60 = 12.0;
// Upper bound on the pre-delay in seconds; at a 48000 Hz rate this is 2400 samples.
constexpr double kMaxPreDelayS = 0.05;

// A room value the role's definition gives ("room_size=", "reverb_wet=").
std::optional<double> cast_room_value(const CastDef& cast, const std::string& key)
{
    const auto found = cast.room.find(key);
    // No value lets the caller fall back to the scene's value and then to the setting.
    if (found == cast.room.end()) return std::nullopt;
    return found->second;
}

} // namespace

Result<RoomChoice> choose_room(const AudioConfig& settings, const CastDef& cast, const RoomSettings& room)
{
    // The size is not range-checked here; room_geometry clamps it to [0, 1] only when it derives
    // the sides from it.
    const double size = cast_room_value(cast, "room_size").value_or(room.room_size.value_or(settings.room_size));
    const double wet_scale =
        cast_room_value(cast, "reverb_wet").value_or(room.reverb_wet.value_or(settings.reverb_wet));
    if (!std::isfinite(size)) return fail(fmt::format("room_size が有限の値ではありません: {}", format_number(size)));
    // Zero passes and makes plan_reverb turn the reverberation off; only negative or non-finite
    // scales are refused.
    if (!std::isfinite(wet_scale) || wet_scale < 0.0)
        return fail(fmt::format("reverb_wet は 0 以上の有限の値にしてください: {}", format_number(wet_scale)));
    return RoomChoice{size, wet_scale};
}

Result<RoomGeometry> room_geometry(const AudioConfig& settings, const RoomSettings& room, double size)
{
    const EarlyConfig& e = settings.early_reflections;
    RoomGeometry g;
    // With only one or two sides given, all three come from the settings' range instead.
    if (room.room_w && room.room_d && room.room_h) {
        g.width = *room.room_w;
        g.depth = *room.room_d;
        g.height = *room.room_h;
    } else {
        // The scene's own size wins over the role's here.
        const double t = std::clamp(room.room_size.value_or(size), 0.0, 1.0);
        g.width = e.room_dims_min[0] + t * (e.room_dims_max[0] - e.room_dims_min[0]);
        g.depth = e.room_dims_min[1] + t * (e.room_dims_max[1] - e.room_dims_min[1]);
        g.height = e.room_dims_min[2] + t * (e.room_dims_max[2] - e.room_dims_min[2]);
    }
    // Giving either offset makes the missing one 0, not the settings' offset.
    if (room.listener_dx || room.listener_dy) {
        g.dx = room.listener_dx.value_or(0.0);
        g.dy = room.listener_dy.value_or(0.0);
    } else {
        g.dx = e.listener_offset[0];
        g.dy = e.listener_offset[1];
    }
    g.listener_z = room.listener_z.value_or(e.ear_height);
    // The offsets are checked too, even though no size rule below uses them.
    for (double v : {g.width, g.depth, g.height, g.listener_z, g.dx, g.dy})
        if (!std::isfinite(v)) return fail("部屋の寸法または聴取位置が有限の値ではありません");
    // With early reflections, listener and source keep a margin from every
    // surface, which a smaller (or negative) room cannot hold. Without them
    // nothing is placed in the room and its size only sets the reverberation.
    const double smallest = 2.0 * ROOM_WALL_MARGIN;
    // With early reflections off, any finite side passes, even zero or negative ones.
    if (e.enabled && (g.width < smallest || g.depth < smallest || g.height < smallest))
        return fail(fmt::format("部屋が小さすぎます(幅・奥行き・高さはそれぞれ 0.1 m 以上にしてください): {} × {} × {} m",
                                format_number(g.width), format_number(g.depth), format_number(g.height)));
    return g;
}

Result<RoomAcoustics> room_acoustics(const AudioConfig& settings, const RoomGeometry& room)
{
    const EarlyConfig& e = settings.early_reflections;
    const double fs = settings.sample_rate;
    const double w = room.width;
    const double d = room.depth;
    const double h = room.height;
    // The fraction of energy a surface takes in: a reflection coefficient of 0.8 gives 1 − 0.64 =
    // 0.36.
    const auto open = [](const MaterialConfig& m) { return 1.0 - m.reflection_coeff * m.reflection_coeff; };
    RoomAcoustics a;
    a.volume = w * d * h;
    a.surface = 2.0 * (w * d + w * h + d * h);
    // Ceiling and floor are each w × d, front and back walls each w × h, and the two side walls d
    // × h each.
    a.absorption = open(e.ceiling) * w * d + open(e.floor) * w * d + open(e.front_wall) * w * h +
                   open(e.back_wall) * w * h + open(e.side_walls) * 2.0 * d * h;
    // The floor on the absorption keeps fully reflective rooms from dividing by zero; the huge
    // time that results is clamped to 12 s in plan_reverb. Example: 6 × 5 × 3 m with every surface
    // 0.36 open gives V = 90, S = 126, A = 45.36, so rt60 = 0.161 × 90 / 45.36 ≈ 0.319 s.
    a.rt60 = 0.161 * a.volume / std::max(a.absorption, 1e-6);
    // For the 6 × 5 × 3 m room: 4 × 90 / 126 ≈ 2.86 m.
    a.mean_free_path = 4.0 * a.volume / std::max(a.surface, 1e-6);
    // The travel time over the mean free path is capped at 50 ms before conversion to samples.
    // 2.86 m at 343 m/s is about 8.3 ms, or about 400 samples at 48 kHz.
    a.pre_delay = saturate_cast<std::uint64_t>(std::fmin(a.mean_free_path / settings.sound_speed, kMaxPreDelayS) * fs);
    a.mean_absorption = a.absorption / std::max(a.surface, 1e-6);
    // For the 6 × 5 × 3 m room: 1 − 45.36 / 126 = 0.64. A mean absorption above 1 clamps to 0,
    // which turns the reverberation off.
    a.wet_base = std::clamp(1.0 - a.mean_absorption, 0.0, 1.0);
    if (!std::isfinite(a.wet_base)) return fail("残響の基準混合比が有限の値ではありません");
    return a;
}

ReverbPlan plan_reverb(const AudioConfig& settings, const RoomAcoustics& acoustics, double wet_scale,
                       double distance)
{
    ReverbPlan r;
    // raw_wet and wet are still filled in when this is false.
    r.on = acoustics.wet_base > 0.0 && wet_scale > 0.0;
    // The distance scales the wet linearly. A negative slope can drive raw_wet below zero at long
    // distances, which the clamp below turns into 0.
    r.raw_wet = wet_scale * acoustics.wet_base * (1.0 + settings.early_reflections.wet_distance_slope * distance);
    // fmin runs again after rounding because rounding can carry a clamped value back above
    // MAX_REVERB_WET.
    r.wet = std::isfinite(r.raw_wet)
                ? std::fmin(round_to(std::clamp(r.raw_wet, 0.0, MAX_REVERB_WET), 100.0), MAX_REVERB_WET)
                : std::numeric_limits<double>::quiet_NaN();
    // For the 6 × 5 × 3 m room, 0.31944 s becomes 0.3194.
    r.q = round_to(std::fmin(std::fmax(acoustics.rt60, kMinRt60), kMaxRt60), 10000.0);
    r.pre_delay = acoustics.pre_delay;
    return r;
}

} // namespace qrn
