#include "qrn-audio/microphones.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/numbers.hpp"

namespace qrn {

namespace {

constexpr double kMaxSamples = static_cast<double>(MAX_TRACK_SAMPLES);
constexpr double kMinDistance = 0.1; // nearer counts as this near
constexpr double kMinDirectivity = 0.01;

MicPath path_to(double u, double v, double e) { return {std::sqrt(u * u + v * v + e * e), std::atan2(u, v)}; }

// The microphone pattern (1 − k) + k cos(angle), never below 0.01.
double directivity(double k, double angle) { return std::max((1.0 - k) + k * std::cos(angle), kMinDirectivity); }

// Gain of one path: level × reference distance ÷ distance × directivity.
float path_gain(double level, const AudioConfig& s, double distance, double directivity)
{
    return static_cast<float>(level * s.reference_dist / std::max(distance, kMinDistance) * directivity);
}

// Kept ROOM_WALL_MARGIN inside [0, size]; well defined for any size, though
// rooms too small for the margin are refused before this is used.
double inside(double value, double size)
{
    return std::fmin(std::fmax(value, ROOM_WALL_MARGIN), size - ROOM_WALL_MARGIN);
}

std::uint64_t arrival_offset(double distance, const AudioConfig& s, std::uint64_t first_arrival)
{
    double delay = distance / s.sound_speed * s.sample_rate;
    delay = std::isfinite(delay) ? std::clamp(delay, 0.0, kMaxSamples) : kMaxSamples;
    const auto samples = static_cast<std::uint64_t>(delay);
    return samples > first_arrival ? samples - first_arrival : 0;
}

} // namespace

Result<DirectSound> direct_sound(const AudioConfig& s, const CastDef& cast, double gain)
{
    const double theta = degrees_to_radians(cast.pan);
    const double half_spacing = s.microphone_spacing / 2.0;
    const double x = cast.distance * std::sin(theta);
    const double y = cast.distance * std::cos(theta);
    DirectSound d;
    d.left = path_to(x + half_spacing, y, 0.0);
    d.right = path_to(x - half_spacing, y, 0.0);
    for (const auto& [path, arrival] : {std::pair{d.left, &d.left_arrival}, std::pair{d.right, &d.right_arrival}}) {
        const double delay = path.distance / s.sound_speed * s.sample_rate;
        if (!(std::isfinite(delay) && delay <= kMaxSamples))
            return fail(
                fmt::format("距離が大きすぎます(伝搬遅延が 3600 秒を超えます): {} m", format_number(path.distance)));
        *arrival = saturate_cast<std::uint64_t>(delay);
    }
    const double k = s.mic_directivity;
    const double angle = degrees_to_radians(s.mic_angle);
    d.norm = std::max((1.0 - k) + k * std::cos(angle), 1e-6);
    d.left_directivity = directivity(k, d.left.angle + angle);
    d.right_directivity = directivity(k, d.right.angle - angle);
    d.base_gain = cast.volume * gain / d.norm;
    d.left_gain = path_gain(d.base_gain, s, d.left.distance, d.left_directivity);
    d.right_gain = path_gain(d.base_gain, s, d.right.distance, d.right_directivity);
    return d;
}

std::vector<ReflectionPath> reflection_paths(const AudioConfig& s, const RoomGeometry& room, double distance,
                                             double pan_rad, double source_height, double base_gain,
                                             std::uint64_t first_arrival)
{
    const EarlyConfig& e = s.early_reflections;
    std::vector<ReflectionPath> paths;
    if (!e.enabled) return paths;
    const double w = room.width;
    const double d = room.depth;
    const double h = room.height;
    const double lx = inside(w / 2.0 + room.dx, w);
    const double ly = inside(d / 2.0 + room.dy, d);
    const double lz = inside(room.listener_z, h);
    const double sx = inside(lx + distance * std::sin(pan_rad), w);
    const double sy = inside(ly + distance * std::cos(pan_rad), d);
    const double sz = inside(source_height, h);
    struct Surface {
        const MaterialConfig& material;
        std::array<double, 3> image; // the source mirrored in the surface
    };
    const std::array<Surface, 6> surfaces{{
        {e.floor, {sx, sy, -sz}},
        {e.ceiling, {sx, sy, 2.0 * h - sz}},
        {e.side_walls, {-sx, sy, sz}},
        {e.side_walls, {2.0 * w - sx, sy, sz}},
        {e.back_wall, {sx, -sy, sz}},
        {e.front_wall, {sx, 2.0 * d - sy, sz}},
    }};
    const double half_spacing = s.microphone_spacing / 2.0;
    const double k = s.mic_directivity;
    const double angle = degrees_to_radians(s.mic_angle);
    const double fs = s.sample_rate;
    for (const Surface& surface : surfaces) {
        const double r = surface.material.reflection_coeff;
        if (r <= 0.0) continue;
        const double u = surface.image[0] - lx;
        const double v = surface.image[1] - ly;
        const double el = surface.image[2] - lz;
        const MicPath left = path_to(u + half_spacing, v, el);
        const MicPath right = path_to(u - half_spacing, v, el);
        // Elevation plays no part in the directivity.
        const double level = r * e.early_level * base_gain;
        const double cutoff = surface.material.absorption_cutoff_hz;
        paths.push_back(ReflectionPath{
            arrival_offset(left.distance, s, first_arrival),
            arrival_offset(right.distance, s, first_arrival),
            path_gain(level, s, left.distance, directivity(k, left.angle + angle)),
            path_gain(level, s, right.distance, directivity(k, right.angle - angle)),
            AirAbsorption((left.distance + right.distance) / 2.0, s.sample_rate, s.air_absorption_coeff),
            cutoff < fs / 2.0 - 1.0 ? std::optional(rbj_lowpass(cutoff, fs)) : std::nullopt,
        });
    }
    return paths;
}

std::vector<ReflectionTap> early_reflections(std::span<const float> samples, const AudioConfig& settings,
                                             const RoomGeometry& room, double distance, double pan_rad,
                                             double source_height, double base_gain, std::uint64_t first_arrival)
{
    std::vector<ReflectionTap> taps;
    for (const ReflectionPath& p :
         reflection_paths(settings, room, distance, pan_rad, source_height, base_gain, first_arrival)) {
        ReflectionTap tap{std::vector<float>(samples.size()), p.left_offset, p.right_offset, p.left_gain,
                          p.right_gain};
        render_reflection(samples, p, [&](std::size_t i, float v) { tap.samples[i] = v; });
        taps.push_back(std::move(tap));
    }
    return taps;
}

} // namespace qrn
