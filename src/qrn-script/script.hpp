#pragma once
// The script model: what a script text reads into. Every later step works on
// these values, never on the text again. Plain data that owns its texts;
// what many items have alike (a section's room, a role's voice, the cast
// table) is held once and shared, so the model grows with the text.

#include "qrn-base/render_style.hpp"
#include "qrn-base/shared.hpp"
#include "qrn-script/cast_def.hpp"
#include "qrn-script/cast_table.hpp"
#include "qrn-script/ids.hpp"

#include <cstddef>
#include <cstdint>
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

// What few dialogue lines set, kept out of line.
struct DialogueExtras {
    std::optional<double> overlap{}; // ms, finite, not negative
    std::optional<LineRef> at{};     // offset never negative
    LineParams params{};             // pan, distance, height, volume offsets
    friend bool operator==(const DialogueExtras&, const DialogueExtras&) = default;
};

// A dialogue line of a defined role. The room and the voice are shared with
// the other lines of the section and of the role; the rarely set fields are
// read through accessors.
struct Dialogue {
    std::string role;         // as written, without the temporary parameters
    std::string text;         // shown text (annotations resolved when synthesised)
    std::size_t line = 0;
    std::optional<LineId> id; // absent until numbered
    bool voice_rec = false;   // voice=rec
    SharedValue<RoomSettings> room; // the section's, filled when the section is complete
    Shared<SynthSpec> synth;        // the role's spec, or a copy with style= applied
    Shared<std::string> reading_override; // the spoken text, only where it differs from `text`
    Shared<DialogueExtras> extras;        // overlap=, at= and the temporary parameters, when any

    const std::optional<double>& overlap() const;
    const std::optional<LineRef>& at() const;
    const LineParams& params() const;
    // The spoken text: present exactly when `synth` is.
    std::optional<std::string_view> reading() const;

    // By what the fields say, not by how they are held.
    friend bool operator==(const Dialogue& a, const Dialogue& b);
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
    CastTable cast;                 // the script's cast table when the section was complete (shared)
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
