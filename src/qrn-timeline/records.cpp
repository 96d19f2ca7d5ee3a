// The timeline records: one field table per record, by which it is both
// read (deserialize) and written.

#include "qrn-timeline/record_fields.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn {

namespace timeline_fields {

namespace {

// read_enum casts a position in this list to VisualKind, so the order must match the enum.
constexpr std::array<std::string_view, 2> visual_kind_names{"image", "video"};
// read_enum casts a position here to Reason, and name_of indexes back the same way. Adding an
// enumerator therefore means inserting its name at the matching position.
constexpr std::array<std::string_view, 10> reason_names{
    "no_file",      "duplicate",      "unreadable",    "silent",     "split_failed",
    "cuts_invalid", "order_mismatch", "sync_mismatch", "bad_format", "unmeasurable",
};

} // namespace

// Overloads selected by the tag argument that read_enum passes.
std::span<const std::string_view> enum_names(VisualKind) { return visual_kind_names; }
std::span<const std::string_view> enum_names(Reason) { return reason_names; }

} // namespace timeline_fields

// The enumerator value is used directly as an index: Reason::bad_format, value 8, yields
// "bad_format".
std::string_view name_of(Reason reason) { return timeline_fields::reason_names[static_cast<std::size_t>(reason)]; }

namespace {

using timeline_fields::Absent;
using timeline_fields::field;

// Each table's entry order is both the order of keys in the written object and the element order
// of the positional array form; N is deduced from the initializer.
constexpr std::array normalize_fields{field<&Normalize::target_lufs>("target_lufs")};

// appearance is optional, so it may be absent or null on input and is written as null when empty.
constexpr std::array cast_fields{
    field<&CastEntry::name>("name"),
    field<&CastEntry::speaker>("speaker"),
    field<&CastEntry::appearance>("appearance"),
};

constexpr std::array visual_fields{
    field<&Visual::text>("text"),
    field<&Visual::kind>("kind"),
    field<&Visual::loop>("loop"),
};

// The positional form of a cut is therefore [id, start_ms, end_ms, visual].
constexpr std::array cut_fields{
    field<&CutEntry::id>("id"),
    field<&CutEntry::start_ms>("start_ms"),
    field<&CutEntry::end_ms>("end_ms"),
    field<&CutEntry::visual>("visual"),
};

constexpr std::array note_fields{
    field<&NoteEntry::id>("id"),
    field<&NoteEntry::text>("text"),
    field<&NoteEntry::start_ms>("start_ms"),
    field<&NoteEntry::end_ms>("end_ms"),
};

// style is the only entry in these tables using Absent::left_out. A scene without a style writes
// no "style" key, while reading still accepts the key missing or null.
constexpr std::array scene_fields{
    field<&SceneEntry::id>("id"),
    field<&SceneEntry::name>("name"),
    field<&SceneEntry::index>("index"),
    field<&SceneEntry::silent>("silent"),
    field<&SceneEntry::start_ms>("start_ms"),
    field<&SceneEntry::end_ms>("end_ms"),
    field<&SceneEntry::cuts>("cuts"),
    field<&SceneEntry::notes>("notes"),
    field<&SceneEntry::style, Absent::left_out>("style"),
};

constexpr std::array trim_fields{
    field<&Trim::track>("track"),
    field<&Trim::head_ms>("head_ms"),
    field<&Trim::tail_ms>("tail_ms"),
};

// trims and reason are optional, so a missing take can be read without them, and they are written
// as null when empty.
constexpr std::array take_fields{
    field<&TakeEntry::id>("id"),
    field<&TakeEntry::tracks>("tracks"),
    field<&TakeEntry::files>("files"),
    field<&TakeEntry::trims>("trims"),
    field<&TakeEntry::missing>("missing"),
    field<&TakeEntry::reason>("reason"),
};

// The eight optional members (track, the four gain and measurement values, both src times and
// reason) are not required, and each is written as null when empty.
constexpr std::array line_fields{
    field<&LineEntry::id>("id"),
    field<&LineEntry::scene>("scene"),
    field<&LineEntry::cast>("cast"),
    field<&LineEntry::text>("text"),
    field<&LineEntry::start_ms>("start_ms"),
    field<&LineEntry::end_ms>("end_ms"),
    field<&LineEntry::take>("take"),
    field<&LineEntry::track>("track"),
    field<&LineEntry::measured_lufs>("measured_lufs"),
    field<&LineEntry::requested_gain_db>("requested_gain_db"),
    field<&LineEntry::norm_gain_db>("norm_gain_db"),
    field<&LineEntry::norm_clamped>("norm_clamped"),
    field<&LineEntry::src_start_ms>("src_start_ms"),
    field<&LineEntry::src_end_ms>("src_end_ms"),
    field<&LineEntry::missing>("missing"),
    field<&LineEntry::reason>("reason"),
};

// deserialize accepts any schema_version and sample_rate; validate_timeline reports values that
// differ from the constants.
constexpr std::array timeline_fields_table{
    field<&Timeline::schema_version>("schema_version"),
    field<&Timeline::script>("script"),
    field<&Timeline::script_sha256>("script_sha256"),
    field<&Timeline::audio_sha256>("audio_sha256"),
    field<&Timeline::sample_rate>("sample_rate"),
    field<&Timeline::duration_ms>("duration_ms"),
    field<&Timeline::normalize>("normalize"),
    field<&Timeline::cast>("cast"),
    field<&Timeline::scenes>("scenes"),
    field<&Timeline::takes>("takes"),
    field<&Timeline::lines>("lines"),
    field<&Timeline::events>("events"),
};

} // namespace

// Each record's reader and writer over its table.
#define QRN_TIMELINE_RECORD(Type, name, table)                                                                        \
    json::Typed<Type> Type::deserialize(const json::Value& value)                                                    \
    {                                                                                                                  \
        return timeline_fields::read_record(value, name, table);                                                     \
    }                                                                                                                  \
    void Type::write(json::Writer& out) const { timeline_fields::write_record(out, *this, table); }

// Each expansion defines Type::deserialize and Type::write over its table. The quoted name appears
// in type and length messages, such as "struct Trim".
QRN_TIMELINE_RECORD(Normalize, "Normalize", normalize_fields)
QRN_TIMELINE_RECORD(CastEntry, "CastEntry", cast_fields)
QRN_TIMELINE_RECORD(Visual, "Visual", visual_fields)
QRN_TIMELINE_RECORD(CutEntry, "CutEntry", cut_fields)
QRN_TIMELINE_RECORD(NoteEntry, "NoteEntry", note_fields)
QRN_TIMELINE_RECORD(SceneEntry, "SceneEntry", scene_fields)
QRN_TIMELINE_RECORD(Trim, "Trim", trim_fields)
QRN_TIMELINE_RECORD(TakeEntry, "TakeEntry", take_fields)
QRN_TIMELINE_RECORD(LineEntry, "LineEntry", line_fields)
QRN_TIMELINE_RECORD(Timeline, "Timeline", timeline_fields_table)

#undef QRN_TIMELINE_RECORD

std::string Timeline::to_json() const
{
    // Writes the whole document through the Timeline table into one writer; take() then returns
    // the finished text.
    json::Writer out;
    write(out);
    return out.take();
}

} // namespace qrn
