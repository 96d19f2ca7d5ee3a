#pragma once
// Seeded random generators with fixed algorithms: the same seed gives the
// same noise on every machine and every run, so processed audio is
// reproducible to the bit.

#include <array>
#include <cstdint>

namespace qrn {

// SplitMix64 with its published constants.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();

private:
    std::uint64_t state_;
};

// xoshiro256++; its 256-bit state is expanded from a 64-bit seed by eight
// steps of a PCG32 generator.
class Xoshiro256pp {
public:
    explicit Xoshiro256pp(std::uint64_t seed);
    // A generator at a given state (not all zero).
    static Xoshiro256pp from_state(const std::array<std::uint64_t, 4>& state);
    std::uint64_t next();

private:
    Xoshiro256pp() = default;
    std::array<std::uint64_t, 4> s_{};
};

// A uniform value in [-1, 1) from the top 52 bits of `bits`.
double symmetric_unit(std::uint64_t bits);
// A uniform value in [-1, 1) from the top 53 bits of `bits`: 2u - 1.
double white_unit(std::uint64_t bits);

// A standard normal deviate by the 256-layer Ziggurat method
// (Marsaglia and Tsang, with Doornik's tail start).
double standard_normal(Xoshiro256pp& rng);

} // namespace qrn
