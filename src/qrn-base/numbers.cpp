/*
 * Reads and writes numbers in fixed text forms. Parsing checks the text against a strict grammar
 * before std::from_chars sees it, so from_chars only decides the value or reports a range error.
 * Formatting first handles NaN and infinities in non_finite. shortest_digits then turns the
 * shortest scientific to_chars output into a digit string and an exponent. positional, or the
 * exponent branch of format_json_number, lays those out.
 */
#include "qrn-base/numbers.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {

namespace {

// True when `text` is a decimal number in the strict grammar.
bool is_decimal(std::string_view text)
{
    // A hand-written scan, independent of from_chars, so forms such as "0x1p3" or a leading space
    // never reach it.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        return i - start;
    };
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // The digits on both sides of the point are counted together, so "5." and ".5" pass while ".",
    // "" and "e5" fail.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+"
        // fail.
        if (digits() == 0) return false;
    }
    // Leftover text fails here, such as "1.5x" or a second point in "1.2.3".
    return i == text.size();
}

template <class UInt>
std::optional<UInt> parse_unsigned(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // Checking every character first rejects signs, spaces and empty text, so from_chars can only
    // fail by overflow, e.g. "4294967296" for a uint32_t.
    for (char c : text)
        if (!is_ascii_digit(c)) return std::nullopt;
    UInt value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Example: 1234.5 is digits "12345" with exponent 4, since 1234.5 = 0.12345 × 10^4.
struct Digits {
    std::string digits; // significant digits, no leading or trailing zeros
    int exponent;       // value = 0.digits × 10^exponent
    bool negative;
};

// Shortest round-trip digits of a finite value, taken from to_chars.
template <class F>
Digits shortest_digits(F value)
{
    std::array<char, 64> buf;
    // Scientific form with no precision gives the shortest digits that read back to the same
    // value, e.g. 1234.5 as "1.2345e+03".
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    Digits out{{}, 0, false};
    if (!text.empty() && text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    // Everything before the 'e', with the point dropped: "1.2345" becomes "12345".
    for (char c : text.substr(0, e))
        if (c != '.') out.digits += c;
    int exp10 = 0;
    std::string_view exp_text = text.substr(e + 1);
    // from_chars for int accepts a leading '-' but not '+', so the '+' that to_chars writes on
    // positive exponents is removed first.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    // d.ddd × 10^e equals 0.dddd × 10^(e+1): "1.2345e+03" gives exponent 4.
    out.exponent = exp10 + 1;
    if (out.digits == "0") out.exponent = 1;
    return out;
}

// Plain positional form of the digits; `point` adds ".0" to whole values.
std::string positional(const Digits& d, bool point)
{
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // Below one, zeros follow the point: digits "123" with exponent -2 give "0.00123".
    if (d.exponent <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out += d.digits;
    } else if (d.exponent >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent - n), '0');
        if (point) out += ".0";
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent));
    }
    return out;
}

template <class F>
std::optional<std::string> non_finite(F value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

} // namespace

std::optional<double> parse_f64(std::string_view text)
{
    // The sign is taken off here, so the infinity and NaN words accept it. is_decimal and
    // from_chars then see an unsigned body, which also lets "+5" through, a form from_chars would
    // reject.
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equal_ignoring_ascii_case(body, "inf") || equal_ignoring_ascii_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equal_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal(body)) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; strtod
        // (the program never leaves the C locale) gives the infinity or the
        // correctly rounded tiny value for the same, already checked, text.
        const std::string copy(body);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // Negating afterwards turns "-0" and "-0.0" into a negative zero.
    return negative ? -value : value;
}

std::optional<std::uint32_t> parse_u32_digits(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64_digits(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

std::optional<std::uint8_t> hex_digit_value(char c)
{
    if (is_ascii_digit(c)) return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::string format_number(double value)
{
    if (auto special = non_finite(value)) return *special;
    return positional(shortest_digits(value), false);
}

std::string format_number(float value)
{
    if (auto special = non_finite(value)) return *special;
    return positional(shortest_digits(value), false);
}

std::string format_number_with_point(double value)
{
    if (auto special = non_finite(value)) return *special;
    return positional(shortest_digits(value), true);
}

std::string format_json_number(double value)
{
    // JSON has no NaN or infinity literal, so every non-finite value becomes null.
    if (!std::isfinite(value)) return "null";
    const Digits d = shortest_digits(value);
    // Positional between 1e-5 and 1e16, as the reader on the other side expects.
    if (d.exponent > -5 && d.exponent <= 16) return positional(d, true);
    // Exponent form, one digit before the point: 1.5e-7 is digits "15" with exponent -6 and is
    // written "1.5e-7". 1e16 has exponent 17 and is written "1e16".
    std::string out = d.negative ? "-" : "";
    out += d.digits.front();
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent - 1);
    return out;
}

} // namespace qrn
