#pragma once
// The room a line is placed in: its size and listener position from the
// scene and the settings, and its acoustics (Sabine's reverberation time,
// the pre-delay from the mean free path, the room's own wet ratio).

#include <cstdint>

#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-script/script.hpp"

namespace qrn {

// Listener and source keep this far from every surface.
inline constexpr double ROOM_WALL_MARGIN = 0.05;

// Metres: listener offset from the centre, the room's sides, listener height.
struct RoomGeometry {
    double dx = 0.0;
    double dy = 0.0;
    double width = 0.0;
    double depth = 0.0;
    double height = 0.0;
    double listener_z = 0.0;
};

// The room's size and wet scale for a line: the role's parameter, else the
// scene's value, else the setting.
struct RoomChoice {
    double size = 0.0;
    double wet_scale = 0.0;
};

Result<RoomChoice> choose_room(const AudioConfig& settings, const CastDef& cast, const RoomSettings& room);

// The scene's three dimensions when it gives all three, else the settings'
// range at the scene's room size (else `size`). A side under
// 2 × ROOM_WALL_MARGIN is refused.
Result<RoomGeometry> room_geometry(const AudioConfig& settings, const RoomSettings& room, double size);

struct RoomAcoustics {
    double volume = 0.0;          // m³
    double surface = 0.0;         // m²
    double absorption = 0.0;      // m² of open window
    double rt60 = 0.0;            // s
    double mean_free_path = 0.0;  // m
    std::uint64_t pre_delay = 0;  // samples, at most 50 ms
    double mean_absorption = 0.0;
    double wet_base = 0.0;        // the room's own wet ratio, 0 to 1
};

Result<RoomAcoustics> room_acoustics(const AudioConfig& settings, const RoomGeometry& room);

// A line's late reverberation: on or off, its wet ratio in hundredths (NaN
// when not finite) and its reverberation time in [0.05, 12] s rounded to
// 0.1 ms.
struct ReverbPlan {
    bool on = false;
    double raw_wet = 0.0;
    double wet = 0.0;
    double q = 0.0;
    std::uint64_t pre_delay = 0;
};

ReverbPlan plan_reverb(const AudioConfig& settings, const RoomAcoustics& acoustics, double wet_scale,
                       double distance);

} // namespace qrn
