#pragma once
// 128-bit integer arithmetic for frame and time products that must not
// overflow: a division that rounds toward minus infinity, and the way back
// to 64 bits.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qrn {

using Wide = __int128;

inline Wide floor_div(Wide a, Wide b)
{
    Wide q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The nearest 64-bit value.
inline std::int64_t clamp_to_i64(Wide v)
{
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp<Wide>(v, lo, hi));
}

} // namespace qrn
