#pragma once
// The last audio step of a build: the placed dialogue lines, the sound
// effects and the background music become three stereo tracks of one
// length, and their sum, limited, becomes the master.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-export/mix_sounds.hpp"
#include "qrn-timeline/placement.hpp"

namespace qrn {

// The fixed level of every BGM stretch (about -10.5 dB); no ducking.
inline constexpr float BGM_GAIN = 0.3f;

// One placed line, already stereo from the voice processor.
struct MixLine {
    std::int64_t start = 0; // frame on the 48 kHz axis
    std::vector<StereoFrame> frames;
};

struct MixInput {
    std::vector<MixLine> lines;    // taken over: each is freed once laid
    std::span<const PlacedEvent> events; // in placement order; only read
    MixSounds sounds;              // load_mix_sounds(events); taken over: each file freed once laid
    BgmConfig bgm;
    std::int64_t end = 0;          // the end of the placement, in frames
    double master_ceiling_db = -1.0;
};

// Tracks of equal length; the stems are neither limited nor clamped.
struct MixedTracks {
    std::vector<StereoFrame> dialogue;
    std::vector<StereoFrame> bgm;
    std::vector<StereoFrame> se;
    std::vector<StereoFrame> master;
    std::vector<std::string> warnings; // unreadable SE and BGM files, in order
};

// Reads no file: the cues' files come decoded in `sounds`.
Result<MixedTracks> mix_tracks(MixInput input);

// master = (dialogue + BGM) + SE, frame by frame, in f32.
void sum_master_tracks(std::span<const StereoFrame> dialogue, std::span<const StereoFrame> bgm,
                       std::span<const StereoFrame> se, std::span<StereoFrame> master);

} // namespace qrn
