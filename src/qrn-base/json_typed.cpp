/*
 * Builds the fixed English messages that typed readers return when a generic JSON value has the
 * wrong kind, value, length or name, and reads the simplest scalar kinds. Each reader checks the
 * value's kind and either returns its payload or an `invalid_type` message built from `describe`,
 * which names the found value. `describe_string` walks the text by UTF-8 code points so that each
 * undecodable byte and each control character appears as a visible escape.
 */
#include "qrn-base/json_typed.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

#include <fmt/format.h>

namespace qrn::json {

namespace {

// Control characters (C0, DEL and C1) are not printable.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

} // namespace

std::string describe_string(std::string_view text)
{
    std::string out = "string \"";
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (!cp) {
            // A byte that starts no valid UTF-8 sequence becomes the replacement escape, and the
            // walk moves on by exactly one byte so that the next byte is tried on its own.
            out += "\\u{fffd}";
            ++pos;
            continue;
        }
        switch (cp->value) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (is_control(cp->value)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp->value));
            else out.append(text.substr(pos, cp->length));
        }
        pos += cp->length;
    }
    out += '"';
    return out;
}

std::string describe(const Value& value)
{
    switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return fmt::format("integer `{}`", value.as_uint());
    case Kind::Int: return fmt::format("integer `{}`", value.as_int());
    case Kind::Float: return fmt::format("floating point `{}`", format_json_number(value.as_float()));
    case Kind::String: return describe_string(value.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    // Reached only if the kind holds a value outside the enumerators, since every case above
    // returns.
    return "map";
}

std::string invalid_type(const Value& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(std::string_view found, std::string_view expected)
{
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string expected_names(std::span<const std::string_view> names)
{
    // Any count other than two takes the list form, so a single name reads "one of `a`".
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names)
{
    return fmt::format("unknown variant `{}`, expected {}", name, expected_names(names));
}

Typed<std::string> read_string(const Value& value)
{
    // Only the String kind is accepted; a number or null is not turned into text.
    if (value.kind() != Kind::String) return std::unexpected(invalid_type(value, "a string"));
    return value.as_string();
}

Typed<bool> read_bool(const Value& value)
{
    if (value.kind() != Kind::Bool) return std::unexpected(invalid_type(value, "a boolean"));
    return value.as_bool();
}

Typed<double> read_f64(const Value& value)
{
    // UInt, Int and Float all pass, so an integer such as 3 reads as 3.0.
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.as_double();
}

} // namespace qrn::json
