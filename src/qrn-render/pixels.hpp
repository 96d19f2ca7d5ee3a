#pragma once
// Pixel lengths as 32-bit floats, box sizes as unsigned whole pixels and
// screen coordinates as signed ones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qrn-base/numbers.hpp"

namespace qrn {

// A length fits a limit when it is at most the limit plus this.
inline constexpr float FIT_TOLERANCE = 0.001f;

// Rounded up and saturated: negative or not a number gives 0.
inline std::uint32_t ceil_to_size(float length)
{
    return saturate_cast<std::uint32_t>(std::ceil(static_cast<double>(length)));
}

inline std::uint32_t add_size(std::uint64_t a, std::uint64_t b)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}

// A screen coordinate computed in 64 bits, saturated into i32.
inline std::int32_t clamp_to_i32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

} // namespace qrn
