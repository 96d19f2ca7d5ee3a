#pragma once
// Turning a loudness measurement into a bounded gain, and the short fades at
// both ends of a trimmed line.

#include <cstddef>
#include <optional>
#include <span>

namespace qrn {

// Longest edge fade: 5 ms at 48 kHz.
inline constexpr std::size_t EDGE_FADE_MAX = 240;

struct NormGain {
    double requested_gain_db = 0.0; // target minus measured
    double norm_gain_db = 0.0;      // the gain applied, within the limits
    bool clamped = false;           // the two differ

    friend bool operator==(const NormGain&, const NormGain&) = default;
};

// Gain that brings `measured_lufs` to `target_lufs`, limited to
// [-max_cut_db, +max_boost_db]. Nothing when an input or a result is not finite.
std::optional<NormGain> clamp_norm_gain(double measured_lufs, double target_lufs,
                                        double max_boost_db, double max_cut_db);

// Raised-cosine fade-in and fade-out of min(n / 2, EDGE_FADE_MAX) samples each,
// in place; the first and last samples become 0.
void apply_edge_fades(std::span<float> samples);

} // namespace qrn
