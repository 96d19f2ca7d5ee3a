#pragma once
// The paths from the speaker to the two spaced, outward-turned directional
// microphones: the direct sound and the six first-order reflections of the
// room's surfaces (image sources), each with its distance, arrival and gain.

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "qrn-audio/biquad.hpp"
#include "qrn-audio/reverb.hpp"
#include "qrn-audio/room.hpp"
#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-script/script.hpp"

namespace qrn {

inline double degrees_to_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// From a source to one microphone.
struct MicPath {
    double distance = 0.0; // m
    double angle = 0.0;    // horizontal, radians from straight ahead
};

// The direct sound to both microphones; heights play no part in it.
struct DirectSound {
    MicPath left;
    MicPath right;
    std::uint64_t left_arrival = 0; // samples of propagation delay
    std::uint64_t right_arrival = 0;
    double norm = 0.0;      // the pattern's response straight ahead
    double left_directivity = 0.0;
    double right_directivity = 0.0;
    double base_gain = 0.0; // volume × gain / norm
    float left_gain = 0.0f;
    float right_gain = 0.0f;

    std::uint64_t first_arrival() const { return left_arrival < right_arrival ? left_arrival : right_arrival; }
};

// Fails when a delay exceeds one hour.
Result<DirectSound> direct_sound(const AudioConfig& settings, const CastDef& cast, double gain);

// One first-order reflection before its signal is made.
struct ReflectionPath {
    std::uint64_t left_offset = 0; // samples after the first direct arrival
    std::uint64_t right_offset = 0;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    AirAbsorption air;                          // along the mean of the two paths
    std::optional<BiquadCoeffs> surface_filter; // none when the cut-off is at Nyquist
};

// The reflecting surfaces (floor, ceiling, left, right, back and front
// walls, in that order); none when early reflections are off.
std::vector<ReflectionPath> reflection_paths(const AudioConfig& settings, const RoomGeometry& room, double distance,
                                             double pan_rad, double source_height, double base_gain,
                                             std::uint64_t first_arrival);

// Runs a reflection's filters over `samples`, handing on (index, value).
template <class Sink>
void render_reflection(std::span<const float> samples, const ReflectionPath& path, Sink&& sink)
{
    AirAbsorption air = path.air;
    if (!path.surface_filter) {
        for (std::size_t i = 0; i < samples.size(); ++i) sink(i, air.step(samples[i]));
        return;
    }
    Biquad surface(*path.surface_filter);
    for (std::size_t i = 0; i < samples.size(); ++i) sink(i, static_cast<float>(surface.step(air.step(samples[i]))));
}

// A reflection with its own filtered copy of the signal.
struct ReflectionTap {
    std::vector<float> samples;
    std::uint64_t left_offset = 0;
    std::uint64_t right_offset = 0;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
};

std::vector<ReflectionTap> early_reflections(std::span<const float> samples, const AudioConfig& settings,
                                             const RoomGeometry& room, double distance, double pan_rad,
                                             double source_height, double base_gain, std::uint64_t first_arrival);

} // namespace qrn
