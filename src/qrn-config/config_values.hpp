#pragma once
// Reading one typed value from a TOML value, with the mapping messages that
// name what was found and what was expected.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/render_style.hpp"
#include "qrn-config/config_toml.hpp"

namespace qrn {

using MapStatus = std::expected<void, TomlFault>;

// How a refused value is named in a message: integer `5`, string "x", map ...
std::string found_form(const TomlValue& value);
// The quoted, escaped form of a text inside "string {}".
std::string quote_found_string(std::string_view text);

TomlFault invalid_type(const TomlValue& value, std::string_view expected);
TomlFault invalid_length(Span span, std::size_t length, std::string_view expected);
TomlFault missing_field(Span span, std::string_view key);
TomlFault duplicate_field(Span span, std::string_view key);

// The nearest 32-bit float; beyond its range an infinity.
float nearest_float(double value);

MapStatus read_value(const TomlValue& value, std::uint32_t& out);
MapStatus read_value(const TomlValue& value, std::uint64_t& out);
MapStatus read_value(const TomlValue& value, float& out);
MapStatus read_value(const TomlValue& value, double& out);
MapStatus read_value(const TomlValue& value, bool& out);
MapStatus read_value(const TomlValue& value, std::string& out);
MapStatus read_value(const TomlValue& value, std::optional<std::string>& out);
MapStatus read_value(const TomlValue& value, std::optional<std::uint64_t>& out);
MapStatus read_value(const TomlValue& value, std::vector<std::string>& out);
MapStatus read_value(const TomlValue& value, std::array<double, 2>& out);
MapStatus read_value(const TomlValue& value, std::array<double, 3>& out);
MapStatus read_value(const TomlValue& value, Fit& out);
MapStatus read_value(const TomlValue& value, RenderStyle& out);

} // namespace qrn
