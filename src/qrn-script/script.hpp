#pragma once
// The script model: what a script text reads into. Every later step works on
// these values, never on the text again. Plain data that owns its texts.

#include "qrn-base/render_style.hpp"
#include "qrn-script/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace qrn {

// One problem found in a script; line counts from 1, 0 when it has no line.
struct ScriptDiagnostic {
    std::string message;
    std::size_t line = 0;
    friend bool operator==(const ScriptDiagnostic&, const ScriptDiagnostic&) = default;
};

// "{line} 行目: {message}", or the message alone for line 0.
std::string format_diagnostic(const ScriptDiagnostic& diagnostic);

// Pause lengths in milliseconds.
struct PauseSettings {
    double sentence = 500.0;  // before a line of the same role as the line before
    double cast = 300.0;      // before a line of another role
    double paragraph = 1500.0; // before the first line after a scene start
    friend bool operator==(const PauseSettings&, const PauseSettings&) = default;
};

// The settings of one @scene header; each absent unless the header sets it.
struct RoomSettings {
    std::optional<double> room_size;
    std::optional<double> reverb_wet;
    std::optional<double> room_w;
    std::optional<double> room_d;
    std::optional<double> room_h;
    std::optional<double> listener_dx;
    std::optional<double> listener_dy;
    std::optional<double> listener_z;
    friend bool operator==(const RoomSettings&, const RoomSettings&) = default;
};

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

// One @cast definition.
struct CastDef {
    std::optional<double> height;
    std::string role;
    std::string speaker; // may be empty
    std::optional<std::string> appearance; // free lines after the definition, joined with LF
    std::optional<SynthSpec> synth;        // absent for a recorded role
    std::unordered_map<std::string, double> room; // room_size= and reverb_wet= when numeric
    double pan = 0.0;
    double distance = 1.0;
    double volume = 1.0;
    double height_offset = 0.0;

    // The definition for one dialogue line: the line's pan, distance, volume
    // and height are added to the role's values (height to height_offset).
    CastDef with_line_offsets(const std::unordered_map<std::string, double>& params) const;

    friend bool operator==(const CastDef&, const CastDef&) = default;
};

using CastTable = std::unordered_map<std::string, CastDef>;

// The shared kind of material a #visual asks for.
enum class VisualKind { image, video };

constexpr std::string_view name_of(VisualKind kind) { return kind == VisualKind::image ? "image" : "video"; }

constexpr std::optional<VisualKind> visual_kind_from_name(std::string_view name)
{
    if (name == "image") return VisualKind::image;
    if (name == "video") return VisualKind::video;
    return std::nullopt;
}

// The kinds of body item. Kept in their own namespace: the timeline has
// events of its own called Se, BgmStart and BgmStop.
namespace item {

// A dialogue line of a defined role.
struct Dialogue {
    std::optional<double> overlap; // ms, finite, not negative
    RoomSettings room;             // the section's, filled when the section is complete
    std::string role;              // as written, without the temporary parameters
    std::string text;              // shown text (annotations resolved when synthesised)
    std::optional<SynthSpec> synth;
    std::optional<std::string> reading; // spoken text; present exactly when synth is
    std::optional<LineRef> at;          // offset never negative
    std::unordered_map<std::string, double> params; // pan, distance, height, volume offsets
    std::size_t line = 0;
    std::optional<LineId> id; // absent until numbered
    bool voice_rec = false;   // voice=rec
    friend bool operator==(const Dialogue&, const Dialogue&) = default;
};

struct Pause {
    double ms = 0.0; // finite, not negative
    friend bool operator==(const Pause&, const Pause&) = default;
};

// A scene start (#paragraph).
struct Paragraph {
    std::optional<std::string> name;
    std::optional<std::uint32_t> scene;
    std::size_t line = 0;
    std::optional<RenderStyle> style;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct Visual {
    std::string text; // may be empty
    std::size_t line = 0;
    bool loop = false;
    std::optional<VisualKind> kind;
    friend bool operator==(const Visual&, const Visual&) = default;
};

struct Cut {
    std::optional<std::uint32_t> cut;
    std::size_t line = 0;
    friend bool operator==(const Cut&, const Cut&) = default;
};

// A stage direction (#note).
struct Note {
    std::string text; // never empty
    std::optional<std::uint32_t> note;
    std::size_t line = 0;
    friend bool operator==(const Note&, const Note&) = default;
};

struct BgmStart {
    std::string file; // resolved path; empty when no file name was written
    friend bool operator==(const BgmStart&, const BgmStart&) = default;
};

struct BgmStop {
    friend bool operator==(const BgmStop&, const BgmStop&) = default;
};

// Where a #se is anchored: at= the referenced line's start, end= its end.
struct SeAnchor {
    enum class Edge { start, end };
    Edge edge = Edge::start;
    LineRef ref;
    friend bool operator==(const SeAnchor&, const SeAnchor&) = default;
};

struct Se {
    std::optional<SeAnchor> anchor;
    std::string file; // resolved path
    double gain_db = 0.0;
    std::size_t line = 0;
    friend bool operator==(const Se&, const Se&) = default;
};

// A line of digits: the next `count` dialogue lines start together.
struct Simultaneous {
    std::uint64_t count = 0;
    friend bool operator==(const Simultaneous&, const Simultaneous&) = default;
};

} // namespace item

using ScriptItem = std::variant<item::Dialogue, item::Pause, item::Paragraph, item::Visual, item::Cut, item::Note,
                                item::BgmStart, item::BgmStop, item::Se, item::Simultaneous>;

// One @scene section.
struct SceneSection {
    RoomSettings room;              // the key=value words of the header
    std::vector<ScriptItem> items;  // the body, in script order
    CastTable cast;                 // the script's cast table when the section was complete
    PauseSettings pause;            // in force at the section's last @script line
    friend bool operator==(const SceneSection&, const SceneSection&) = default;
};

// The parse context: filled by parse_script, which resets it first.
struct Script {
    std::vector<ScriptDiagnostic> warnings; // reported, the run goes on
    std::vector<ScriptDiagnostic> errors;   // stop a build
    std::vector<std::string> pending_text;  // appearance lines after the latest definition
    std::optional<std::string> pending_role; // role whose appearance block is open
    CastTable cast;
    std::unordered_map<std::string, std::string> assets; // @asset key=value
    PauseSettings pause;

    void warn(std::size_t line, std::string message) { warnings.push_back({std::move(message), line}); }
    void error(std::size_t line, std::string message) { errors.push_back({std::move(message), line}); }
};

} // namespace qrn
