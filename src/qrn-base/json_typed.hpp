#pragma once
// Typed reading of generic JSON values: the scalar kinds and the fixed
// English messages of a failed reading ("invalid type: …, expected …" and
// the others), shared by the readers of every document.

#include "qrn-base/json_reader.hpp"

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qrn::json {

// A typed value, or the one message that refused it.
template <class T>
using Typed = std::expected<T, std::string>;

// How a value found where it does not belong is named: "null",
// "boolean `true`", "integer `5`", "floating point `1000.0`",
// "string \"x\"", "sequence", "map".
std::string describe(const Value& value);
// "string " and the text quoted with the escapes of the description.
std::string describe_string(std::string_view text);

std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
// "unknown variant `{name}`, expected {list}" with the list of `expected_names`.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
std::string expected_names(std::span<const std::string_view> names);

Typed<std::string> read_string(const Value& value);
Typed<bool> read_bool(const Value& value);
// Any number; an integer becomes the nearest double.
Typed<double> read_f64(const Value& value);

// An integer within the range of Int; `expected` names the kind ("i64",
// "u32", "usize"). A float, whole or not, is a type error; an integer out of
// range a value error.
template <class Int>
Typed<Int> read_integer(const Value& value, std::string_view expected)
{
    static_assert(std::is_integral_v<Int>);
    using Limits = std::numeric_limits<Int>;
    if (value.kind() == Kind::UInt) {
        const std::uint64_t u = value.as_uint();
        if (u <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(u);
    } else if (value.kind() == Kind::Int) {
        const std::int64_t i = value.as_int();
        if constexpr (std::is_signed_v<Int>) {
            if (i >= static_cast<std::int64_t>(Limits::min()) && i <= static_cast<std::int64_t>(Limits::max()))
                return static_cast<Int>(i);
        } else {
            // "-0" reads as a signed integer; it is 0, within every kind's range.
            if (i == 0) return Int{0};
        }
    } else {
        return std::unexpected(invalid_type(value, expected));
    }
    return std::unexpected(invalid_value(describe(value), expected));
}

} // namespace qrn::json
