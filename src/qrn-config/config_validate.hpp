#pragma once
// The range and form checks that run once per run, right after loading, and
// the colour reader shared with the drawing code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-config/config.hpp"

namespace qrn {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#RRGGBB" with hexadecimal digits in either case; nothing else.
std::optional<Rgb> parse_hex_color(std::string_view text);

// The message when the subtitle band leaves no room for one character.
std::optional<std::string> check_subtitle_padding(const RenderConfig& render);

// Every problem of the configuration, as ready-to-print messages in a fixed
// order; empty when it is valid.
std::vector<std::string> validate_config(const Config& config);

} // namespace qrn
