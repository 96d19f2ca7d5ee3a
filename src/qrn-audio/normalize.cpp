#include "qrn-audio/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qrn {

std::optional<NormGain> clamp_norm_gain(double measured_lufs, double target_lufs, double max_boost_db,
                                        double max_cut_db)
{
    if (!std::isfinite(measured_lufs) || !std::isfinite(max_boost_db) || !std::isfinite(max_cut_db)) {
        return std::nullopt;
    }
    NormGain gain;
    gain.requested_gain_db = target_lufs - measured_lufs;
    // max then min rather than std::clamp: no precondition on the bounds.
    gain.norm_gain_db = std::min(std::max(gain.requested_gain_db, -max_cut_db), max_boost_db);
    if (!std::isfinite(gain.requested_gain_db) || !std::isfinite(gain.norm_gain_db)) return std::nullopt;
    gain.clamped = gain.norm_gain_db != gain.requested_gain_db;
    return gain;
}

void apply_edge_fades(std::span<float> samples)
{
    const std::size_t n = samples.size();
    const std::size_t fade = std::min(n / 2, EDGE_FADE_MAX);
    for (std::size_t j = 0; j < fade; ++j) {
        const double phase = std::numbers::pi * static_cast<double>(j) / static_cast<double>(fade);
        const auto weight = static_cast<float>(0.5 - 0.5 * std::cos(phase));
        samples[j] *= weight;
        samples[n - 1 - j] *= weight;
    }
}

} // namespace qrn
