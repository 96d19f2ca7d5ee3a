#pragma once
// The spatial voice processor: one mono line in, stereo frames out, as if
// the speaker stood in a room before a pair of spaced, outward-turned
// directional microphones. Direct sound (distance, delay, air absorption,
// directivity), six first-order reflections, late reverberation with its
// loudness compensation, and a calibrated overall gain.

#include <memory>
#include <span>
#include <vector>

#include "qrn-audio/reverb.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-script/script.hpp"

namespace qrn {

// Built once per run; afterwards only its caches change, each under its own
// lock, so it may be shared between threads.
struct VoiceProcessor {
    explicit VoiceProcessor(const AudioConfig& audio) : ir_cache(audio.sample_rate), settings(audio) {}

    IrCache ir_cache;
    CompensationCache compensation_cache;
    double reference_gain = 1.0; // 1.0 until calibration ends
    AudioConfig settings;
};

// Checks the settings, then calibrates the reference gain so that a line
// straight ahead at the reference distance comes out as loud as it went in.
Result<std::unique_ptr<VoiceProcessor>> build_voice_processor(const AudioConfig& settings);

// Places one line with the processor's reference gain.
Result<std::vector<StereoFrame>> process_voice(VoiceProcessor& processor, std::span<const float> samples,
                                               const CastDef& cast, const RoomSettings& room);

// Places one line with the given overall gain. The output starts with the
// earlier microphone's direct sound and leaves room for the reverberation.
Result<std::vector<StereoFrame>> spatialize_line(VoiceProcessor& processor, std::span<const float> samples,
                                                 const CastDef& cast, const RoomSettings& room, double gain);

// The calibration's line: straight ahead at the reference distance.
CastDef calibration_reference_line(double reference_dist);

} // namespace qrn
