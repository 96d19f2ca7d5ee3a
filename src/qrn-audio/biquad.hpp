#pragma once
// A second-order filter section in f64, run in transposed direct form II
// from a zero state.

#include <cmath>
#include <numbers>

namespace qrn {

struct BiquadCoeffs {
    double b0, b1, b2, a1, a2; // normalised: a0 = 1
};

// The audio-cookbook low-pass with Q = 1/sqrt(2).
inline BiquadCoeffs rbj_lowpass(double cutoff_hz, double sample_rate)
{
    const double w = 2.0 * std::numbers::pi * cutoff_hz / sample_rate;
    const double cos_w = std::cos(w);
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    return {(1.0 - cos_w) / 2.0 / a0, (1.0 - cos_w) / a0, (1.0 - cos_w) / 2.0 / a0, -2.0 * cos_w / a0,
            (1.0 - alpha) / a0};
}

class Biquad {
public:
    explicit Biquad(const BiquadCoeffs& c) : c_(c) {}

    double step(double x)
    {
        const double y = c_.b0 * x + s1_;
        s1_ = c_.b1 * x - c_.a1 * y + s2_;
        s2_ = c_.b2 * x - c_.a2 * y;
        return y;
    }

private:
    BiquadCoeffs c_;
    double s1_ = 0.0;
    double s2_ = 0.0;
};

} // namespace qrn
