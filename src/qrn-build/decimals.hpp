#pragma once
// Figures the build's messages write with a fixed number of decimals.

#include <charconv>
#include <cmath>
#include <string>

namespace qrn {

// "0.9785" for (0.97853, 4); NaN and infinities as the standard library writes them.
inline std::string fixed_decimals(double value, int decimals)
{
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(digits, end) : std::string();
}

// The same with a sign in front of every value that is not negative: "+26.5", "-24.0".
inline std::string signed_fixed_decimals(double value, int decimals)
{
    std::string text = fixed_decimals(value, decimals);
    return std::signbit(value) || std::isnan(value) ? text : "+" + text;
}

} // namespace qrn
