#pragma once
// A role's definition in the script model: how the role is voiced and where
// its speaker stands.

#include "qrn-base/shared.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace qrn {

// A parameter value as a JSON value: a finite number or a text.
using ParamValue = std::variant<double, std::string>;

// How a synthesised role is voiced.
struct SynthSpec {
    std::string engine;       // as written; the pre-build check refuses unknown ones
    std::string speaker_name;
    std::string style;
    std::string language = "ja";
    std::map<std::string, ParamValue> params; // byte order: hashed as a sorted JSON object
    bool style_override = false; // true in a line's copy whose style= replaced `style`
    friend bool operator==(const SynthSpec&, const SynthSpec&) = default;
    // Over all six fields, so that distinct specs never compare equivalent.
    friend auto operator<=>(const SynthSpec&, const SynthSpec&) = default;
};

// The temporary numeric parameters of one dialogue line as written: pan=,
// distance=, height= and volume=, each when the line sets it. No other keys
// exist.
struct LineParams {
    std::optional<double> pan{};
    std::optional<double> distance{};
    std::optional<double> height{};
    std::optional<double> volume{};

    bool empty() const { return !pan && !distance && !height && !volume; }
    // The value under a key as written; false for a key that is no line parameter.
    bool set(std::string_view key, double value);
    friend bool operator==(const LineParams&, const LineParams&) = default;
};

// One @cast definition.
struct CastDef {
    std::optional<double> height;
    std::string role;
    std::string speaker; // may be empty
    std::optional<std::string> appearance; // free lines after the definition, joined with LF
    Shared<SynthSpec> synth;               // absent for a recorded role; the role's lines share it
    std::unordered_map<std::string, double> room; // room_size= and reverb_wet= when numeric
    double pan = 0.0;
    double distance = 1.0;
    double volume = 1.0;
    double height_offset = 0.0;

    // The definition for one dialogue line: the line's pan, distance, volume
    // and height are added to the role's values (height to height_offset).
    CastDef with_line_offsets(const LineParams& params) const;

    friend bool operator==(const CastDef&, const CastDef&) = default;
};

} // namespace qrn
