#pragma once
// Sample counts and positions add without wrapping: an overflow reads as the
// type's bound, which every length check then refuses.

#include <cstdint>
#include <limits>

namespace qrn {

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline std::int64_t add_saturating(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace qrn
