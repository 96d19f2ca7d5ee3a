#include "qrn-config/config_values.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

namespace {

// Control, format, separator and unassigned characters are shown by number.
bool is_printable(char32_t cp)
{
    switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
        return false;
    default:
        return true;
    }
}

TomlFault fault_at(const TomlValue& value, std::string message) { return {value.span(), std::move(message)}; }

TomlFault invalid_value(const TomlValue& value, std::string_view expected)
{
    return fault_at(value, fmt::format("invalid value: {}, expected {}", found_form(value), expected));
}

MapStatus read_f64_items(const TomlValue& value, double* out, std::size_t count, std::string_view expected)
{
    if (value.kind() != TomlKind::array) return std::unexpected(invalid_type(value, expected));
    const std::vector<TomlValue> items = value.items();
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= items.size()) return std::unexpected(invalid_length(value.span(), items.size(), expected));
        if (auto status = read_value(items[i], out[i]); !status) return status;
    }
    return {};
}

std::string_view kind_word(TomlKind kind)
{
    switch (kind) {
    case TomlKind::string: return "string";
    case TomlKind::integer: return "integer";
    case TomlKind::floating: return "float";
    case TomlKind::boolean: return "boolean";
    default: return "datetime";
    }
}

// An enumerated value: its name as a string, or a table whose one key is the
// name and whose value is an empty table or array.
template <class Enum>
MapStatus read_enum(const TomlValue& value, Enum& out, std::optional<Enum> (*from_name)(std::string_view),
                    std::string_view names)
{
    const auto variant = [&](std::string_view name) -> MapStatus {
        if (auto found = from_name(name)) {
            out = *found;
            return {};
        }
        return std::unexpected(fault_at(value, fmt::format("unknown variant `{}`, expected {}", name, names)));
    };
    if (value.kind() == TomlKind::string) return variant(value.as_string());
    if (!value.is_table()) return std::unexpected(fault_at(value, "wanted string or table"));
    const std::vector<TomlEntry> entries = value.entries();
    if (entries.empty()) return std::unexpected(fault_at(value, "wanted exactly 1 element, found 0 elements"));
    if (entries.size() > 1) return std::unexpected(fault_at(value, "wanted exactly 1 element, more than 1 element"));
    const TomlValue& inner = entries.front().value;
    if (auto status = variant(entries.front().key); !status) return status;
    if (inner.is_table()) {
        if (!inner.entries().empty()) return std::unexpected(fault_at(value, "expected empty table"));
    } else if (inner.kind() == TomlKind::array) {
        if (!inner.items().empty()) return std::unexpected(fault_at(value, "expected empty array"));
    } else {
        return std::unexpected(fault_at(value, fmt::format("expected table, found {}", kind_word(inner.kind()))));
    }
    return {};
}

} // namespace

std::string quote_found_string(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (!cp) { // not reached for TOML strings, which are UTF-8
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos++]));
            continue;
        }
        switch (cp->value) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (is_printable(cp->value)) out.append(text.substr(pos, cp->length));
            else out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp->value));
        }
        pos += cp->length;
    }
    out += '"';
    return out;
}

std::string found_form(const TomlValue& value)
{
    switch (value.kind()) {
    case TomlKind::integer: return fmt::format("integer `{}`", value.as_integer());
    case TomlKind::floating: return fmt::format("floating point `{}`", format_number_with_point(value.as_float()));
    case TomlKind::boolean: return fmt::format("boolean `{}`", value.as_boolean());
    case TomlKind::string: return "string " + quote_found_string(value.as_string());
    case TomlKind::array: return "sequence";
    default: return "map";
    }
}

TomlFault invalid_type(const TomlValue& value, std::string_view expected)
{
    return fault_at(value, fmt::format("invalid type: {}, expected {}", found_form(value), expected));
}

TomlFault invalid_length(Span span, std::size_t length, std::string_view expected)
{
    return {span, fmt::format("invalid length {}, expected {}", length, expected)};
}

TomlFault missing_field(Span span, std::string_view key) { return {span, fmt::format("missing field `{}`", key)}; }

TomlFault duplicate_field(Span span, std::string_view key)
{
    return {span, fmt::format("duplicate field `{}`", key)};
}

float nearest_float(double value)
{
    constexpr double max = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two, and above,
    // rounds to infinity; the cast below that is in range.
    constexpr double overflow = max + 0x1p103;
    if (std::isnan(value) || std::fabs(value) <= max) return static_cast<float>(value);
    if (std::fabs(value) >= overflow) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value));
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(value));
}

MapStatus read_value(const TomlValue& value, std::uint32_t& out)
{
    if (value.kind() != TomlKind::integer) return std::unexpected(invalid_type(value, "u32"));
    const std::int64_t n = value.as_integer();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(invalid_value(value, "u32"));
    out = static_cast<std::uint32_t>(n);
    return {};
}

MapStatus read_value(const TomlValue& value, std::uint64_t& out)
{
    if (value.kind() != TomlKind::integer) return std::unexpected(invalid_type(value, "u64"));
    const std::int64_t n = value.as_integer();
    if (n < 0) return std::unexpected(invalid_value(value, "u64"));
    out = static_cast<std::uint64_t>(n);
    return {};
}

MapStatus read_value(const TomlValue& value, float& out)
{
    if (value.kind() == TomlKind::floating) out = nearest_float(value.as_float());
    else if (value.kind() == TomlKind::integer) out = static_cast<float>(value.as_integer());
    else return std::unexpected(invalid_type(value, "f32"));
    return {};
}

MapStatus read_value(const TomlValue& value, double& out)
{
    if (value.kind() == TomlKind::floating) out = value.as_float();
    else if (value.kind() == TomlKind::integer) out = static_cast<double>(value.as_integer());
    else return std::unexpected(invalid_type(value, "f64"));
    return {};
}

MapStatus read_value(const TomlValue& value, bool& out)
{
    if (value.kind() != TomlKind::boolean) return std::unexpected(invalid_type(value, "a boolean"));
    out = value.as_boolean();
    return {};
}

MapStatus read_value(const TomlValue& value, std::string& out)
{
    if (value.kind() != TomlKind::string) return std::unexpected(invalid_type(value, "a string"));
    out = value.as_string();
    return {};
}

MapStatus read_value(const TomlValue& value, std::optional<std::string>& out)
{
    std::string inner;
    if (auto status = read_value(value, inner); !status) return status;
    out = std::move(inner);
    return {};
}

MapStatus read_value(const TomlValue& value, std::optional<std::uint64_t>& out)
{
    std::uint64_t inner = 0;
    if (auto status = read_value(value, inner); !status) return status;
    out = inner;
    return {};
}

MapStatus read_value(const TomlValue& value, std::vector<std::string>& out)
{
    if (value.kind() != TomlKind::array) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> list;
    for (const TomlValue& item : value.items()) {
        if (auto status = read_value(item, list.emplace_back()); !status) return status;
    }
    out = std::move(list);
    return {};
}

MapStatus read_value(const TomlValue& value, std::array<double, 2>& out)
{
    return read_f64_items(value, out.data(), out.size(), "an array of length 2");
}

MapStatus read_value(const TomlValue& value, std::array<double, 3>& out)
{
    return read_f64_items(value, out.data(), out.size(), "an array of length 3");
}

MapStatus read_value(const TomlValue& value, Fit& out)
{
    return read_enum(value, out, fit_from_name, "`contain` or `cover`");
}

MapStatus read_value(const TomlValue& value, RenderStyle& out)
{
    return read_enum(value, out, render_style_from_name, "`bubble` or `subtitle`");
}

} // namespace qrn
