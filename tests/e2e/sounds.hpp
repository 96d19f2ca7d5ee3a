#pragma once
// Sounds made in code for the whole-program tests of both systems: takes as
// a microphone records them, and the stereo sounds of #se and #bgm_start.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "../support/wav_builder.hpp"

namespace qrn::testing {

// A mono WAV take: `voice_s` seconds of a tone between `silence_s` of
// silence at both ends.
inline std::string tone_take(double voice_s, double pitch_hz, std::uint32_t rate = 44100, double silence_s = 0.2,
                             double amplitude = 0.25)
{
    const auto silence = static_cast<std::size_t>(silence_s * rate);
    const auto voiced = static_cast<std::size_t>(voice_s * rate);
    std::vector<std::int32_t> values(2 * silence + voiced, 0);
    for (std::size_t i = 0; i < voiced; ++i)
        values[silence + i] = static_cast<std::int32_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * pitch_hz * static_cast<double>(i) / rate)));
    const auto bytes = test::wav_bytes({.rate = rate, .data = test::int_samples(values, 2)});
    return {bytes.begin(), bytes.end()};
}

// A stereo 48 kHz 16-bit sound for #se and #bgm_start.
inline std::string stereo_sound(double seconds, double pitch_hz)
{
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 48000); ++i) {
        const double v = 0.2 * std::sin(2.0 * std::numbers::pi * pitch_hz * static_cast<double>(i) / 48000);
        values.push_back(static_cast<std::int32_t>(std::lround(32767.0 * v)));
        values.push_back(static_cast<std::int32_t>(std::lround(-32767.0 * v)));
    }
    const auto bytes = test::wav_bytes({.channels = 2, .rate = 48000, .data = test::int_samples(values, 2)});
    return {bytes.begin(), bytes.end()};
}

} // namespace qrn::testing
