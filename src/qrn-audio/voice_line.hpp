#pragma once
// What the voice processor is told about one dialogue line besides its
// samples: where its speaker stands and the room values of its scene.

#include <optional>

namespace qrn {

// The role's cast definition with the line's own adjustments already added.
struct VoicePlacement {
    double pan = 0.0;             // degrees; 0 straight ahead, positive to the right
    double distance = 1.0;        // metres from the listener
    double volume = 1.0;          // linear
    std::optional<double> height; // metres above the floor
    double height_offset = 0.0;   // metres, added to the height
    // Numbers under "room_size" and "reverb_wet" in the role's parameters
    // (a text there counts as absent).
    std::optional<double> room_size;
    std::optional<double> reverb_wet;
};

// The room values of the line's scene; each falls back to the settings. The
// three dimensions count only when all three are given.
struct VoiceRoom {
    std::optional<double> room_size;
    std::optional<double> reverb_wet;
    std::optional<double> room_w;
    std::optional<double> room_d;
    std::optional<double> room_h;
    std::optional<double> listener_dx;
    std::optional<double> listener_dy;
    std::optional<double> listener_z;
};

} // namespace qrn
