/*
 * Holds the out-of-line parts of the script model: formatting a diagnostic with its line, setting
 * and applying per-line offsets, and reading a dialogue's rarely set fields. Dialogue keeps
 * overlap, at and params behind an optional shared extras value; when it is empty, the three
 * accessors fall back to one static default DialogueExtras and so return a valid reference either
 * way.
 */
#include "qrn-script/script.hpp"

#include <fmt/format.h>

namespace qrn {

std::string format_diagnostic(const ScriptDiagnostic& diagnostic)
{
    if (diagnostic.line == 0) return diagnostic.message;
    return fmt::format("{} 行目: {}", diagnostic.line, diagnostic.message);
}

bool LineParams::set(std::string_view key, double value)
{
    // An unknown key leaves every field unchanged and returns false.
    if (key == "pan") pan = value;
    else if (key == "distance") distance = value;
    else if (key == "height") height = value;
    else if (key == "volume") volume = value;
    else return false;
    return true;
}

CastDef CastDef::with_line_offsets(const LineParams& params) const
{
    CastDef out = *this;
    // Absent offsets add 0; pan 0.2 with an offset of -0.5 gives -0.3. The height offset goes into
    // height_offset.
    out.pan += params.pan.value_or(0.0);
    out.distance += params.distance.value_or(0.0);
    out.volume += params.volume.value_or(0.0);
    out.height_offset += params.height.value_or(0.0);
    return out;
}

namespace item {

namespace {

const DialogueExtras& no_extras()
{
    // A function-local static, so the references the accessors return outlive each call.
    static const DialogueExtras none;
    return none;
}

} // namespace

const std::optional<double>& Dialogue::overlap() const { return (extras ? *extras : no_extras()).overlap; }

const std::optional<LineRef>& Dialogue::at() const { return (extras ? *extras : no_extras()).at; }

const LineParams& Dialogue::params() const { return (extras ? *extras : no_extras()).params; }

std::optional<std::string_view> Dialogue::reading() const
{
    if (!synth) return std::nullopt;
    // The override is used only where it is set; otherwise the shown text is also the spoken text.
    return reading_override ? std::string_view(*reading_override) : std::string_view(text);
}

bool operator==(const Dialogue& a, const Dialogue& b)
{
    // Comparing through the accessors makes a dialogue without extras equal to one whose extras
    // hold only default values.
    return a.role == b.role && a.text == b.text && a.line == b.line && a.id == b.id && a.voice_rec == b.voice_rec &&
           a.room == b.room && a.synth == b.synth && a.reading() == b.reading() && a.overlap() == b.overlap() &&
           a.at() == b.at() && a.params() == b.params();
}

} // namespace item

} // namespace qrn
