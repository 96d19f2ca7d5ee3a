/*
 * Deterministic random numbers for the audio code: SplitMix64 and xoshiro256++ turn integer state
 * into 64-bit words, and the helpers map a word to a uniform double. standard_normal draws words
 * from the caller's Xoshiro256pp and reads a layer table built on first use. The same generator
 * state therefore gives the same deviates.
 */
#include "qrn-audio/random.hpp"

#include <array>
#include <bit>
#include <cmath>

namespace qrn {

std::uint64_t SplitMix64::next()
{
    // The state advances by a fixed step, and the output is that new state mixed by two
    // xor-shift-multiply rounds and a final xor-shift.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

Xoshiro256pp::Xoshiro256pp(std::uint64_t seed)
{
    // Eight PCG32 outputs, each stored little-endian, make the 32 state bytes.
    std::array<std::uint8_t, 32> bytes{};
    std::uint64_t s = seed;
    for (int step = 0; step < 8; ++step) {
        // The state advances before each draw, so every output comes from the updated state; the
        // top five bits pick a rotation from 0 to 31.
        s = s * 6364136223846793005ULL + 11634580027462260723ULL;
        const auto xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
        const auto out = std::rotr(xorshifted, static_cast<int>(s >> 59));
        for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(step * 4 + b)] = static_cast<std::uint8_t>(out >> (8 * b));
    }
    for (int w = 0; w < 4; ++w) {
        std::uint64_t word = 0;
        // Reading from the highest byte down makes byte w*8 the least significant, so word w holds
        // PCG output 2w in its low half and 2w+1 in its high half.
        for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[static_cast<std::size_t>(w * 8 + b)];
        s_[static_cast<std::size_t>(w)] = word;
    }
}

Xoshiro256pp Xoshiro256pp::from_state(const std::array<std::uint64_t, 4>& state)
{
    Xoshiro256pp rng;
    rng.s_ = state;
    return rng;
}

std::uint64_t Xoshiro256pp::next()
{
    // The result is taken from the state before the update below.
    const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
}

double symmetric_unit(std::uint64_t bits)
{
    // The 52 bits become the mantissa of a number in [2, 4).
    const std::uint64_t two = std::bit_cast<std::uint64_t>(2.0);
    // Example: bits >> 12 of 0 gives 2.0 - 3 = -1, and all 52 ones give just under 4.0, so just
    // under 1. The low 12 bits are ignored, which leaves them to standard_normal's layer index.
    return std::bit_cast<double>(two | (bits >> 12)) - 3.0;
}

// The top 53 bits times 2^-53 lie in [0, 1). Doubling and subtracting 1 maps 0 to -1 and the
// largest value to 1 - 2^-52.
double white_unit(std::uint64_t bits) { return 2.0 * (static_cast<double>(bits >> 11) * 0x1p-53) - 1.0; }

namespace {

constexpr double kTailStart = 3.654152885361008796;
constexpr double kLayerArea = 0.00492867323399;

double density(double x) { return std::exp(-0.5 * x * x); }

struct ZigguratTables {
    std::array<double, 257> x;
    std::array<double, 257> f;
};

const ZigguratTables& ziggurat_tables()
{
    static const ZigguratTables tables = [] {
        ZigguratTables t{};
        // The base layer's width makes its rectangle, x[0] by density(x[1]), have area kLayerArea.
        t.x[0] = kLayerArea / density(kTailStart);
        t.x[1] = kTailStart;
        for (std::size_t i = 2; i < 256; ++i)
            t.x[i] = std::sqrt(-2.0 * std::log(kLayerArea / t.x[i - 1] + density(t.x[i - 1])));
        t.x[256] = 0.0;
        for (std::size_t i = 0; i < 257; ++i) t.f[i] = density(t.x[i]);
        return t;
    }();
    return tables;
}

// (0, 1), never an end point: the log of it is finite.
double open_unit(std::uint64_t bits) { return (static_cast<double>(bits >> 12) + 0.5) * 0x1p-52; }

// [0, 1) with 53 bits.
double half_open_unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

} // namespace

double standard_normal(Xoshiro256pp& rng)
{
    const ZigguratTables& t = ziggurat_tables();
    for (;;) {
        const std::uint64_t bits = rng.next();
        // The low 8 bits pick a layer from 0 to 255, and symmetric_unit reads only the top 52
        // bits, so the layer and u share no bits.
        const std::size_t layer = bits & 0xFF;
        const double u = symmetric_unit(bits);
        const double x = u * t.x[layer];
        // A point inside the next layer's width lies under the curve at every height of this
        // layer, so it is accepted without calling exp.
        if (std::abs(x) < t.x[layer + 1]) return x;
        if (layer == 0) {
            // The tail beyond the last layer, by Marsaglia's method.
            double tx = 0.0;
            double ty = 0.0;
            do {
                tx = std::log(open_unit(rng.next())) / kTailStart;
                ty = std::log(open_unit(rng.next()));
            } while (-2.0 * ty < tx * tx);
            // Both logs are negative, so kTailStart - tx lies beyond the tail start; the sign of u
            // picks the side.
            return u < 0.0 ? tx - kTailStart : kTailStart - tx;
        }
        // The wedge test compares a uniform height between the two layer edges' densities with the
        // curve at x. A miss restarts with a fresh draw.
        if (t.f[layer + 1] + (t.f[layer] - t.f[layer + 1]) * half_open_unit(rng.next()) < density(x)) return x;
    }
}

} // namespace qrn
