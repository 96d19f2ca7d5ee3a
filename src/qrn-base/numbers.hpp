#pragma once
// Number reading and writing with the exact forms the tool's texts use.
// Floats are never printed through fmt or iostreams: their forms are fixed here.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qrn {

// Decimal float: optional sign, digits with an optional point (not empty on
// both sides), optional exponent; or inf / infinity / nan in any case with an
// optional sign. Nothing else. Overflow gives an infinity, underflow a zero.
std::optional<double> parse_f64(std::string_view text);

// ASCII digits only (leading zeros allowed, no sign); nullopt on overflow.
std::optional<std::uint32_t> parse_u32_digits(std::string_view text);
std::optional<std::uint64_t> parse_u64_digits(std::string_view text);
// The value of one hexadecimal digit: 0-9, a-f or A-F.
std::optional<std::uint8_t> hex_digit_value(char c);

// Shortest round-trip digits, never an exponent, no ".0" on whole values;
// "NaN", "inf", "-inf"; negative zero as "-0". Messages use this form.
std::string format_number(double value);
std::string format_number(float value);
// As format_number, but ".0" appended when the digits hold no point.
std::string format_number_with_point(double value);
// The JSON form: shortest round-trip, ".0" on whole values, exponent form
// (1e16, 1.5e-7) only at magnitudes of 1e16 and above or below 1e-5.
std::string format_json_number(double value);

// The nearest multiple of 1 / steps, halves away from zero.
inline double round_to(double value, double steps) { return std::round(value * steps) / steps; }

// The nearest hundredth. A negative zero stays one (-0.004 gives -0.0), and
// the JSON form writes it as "-0.0", which reads back bit for bit; callers
// that store such a value as 0 say so themselves.
inline double round_to_hundredth(double value) { return round_to(value, 100.0); }

// Float to integer without undefined behaviour: NaN gives 0, values outside
// the type's range give its nearest bound, others are truncated toward zero.
template <class Int>
Int saturate_cast(double value)
{
    static_assert(std::is_integral_v<Int>);
    if (std::isnan(value)) return 0;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    // 2^N is exact as a double; anything at or above it does not fit.
    constexpr double hi_bound = static_cast<double>(hi / 2 + 1) * 2.0;
    if (value >= hi_bound) return hi;
    if (value <= static_cast<double>(lo)) return lo;
    return static_cast<Int>(value);
}

} // namespace qrn
