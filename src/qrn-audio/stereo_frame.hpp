#pragma once
// The sample types every audio buffer of the tool is made of.

#include <cstdint>

namespace qrn {

// All processed audio runs at this rate.
inline constexpr std::uint32_t SAMPLE_RATE = 48000;
// One hour at 48 kHz: the longest line, sound file or track the tool accepts.
inline constexpr std::uint64_t MAX_TRACK_SAMPLES = 172'800'000;

// One frame of a stereo buffer; full scale is ±1.0.
struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;

    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

} // namespace qrn
