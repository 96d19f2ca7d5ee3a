/*
 * Reads and writes the sound cues of timeline.json as EventEntry variants. The tags array, kept in
 * the same order as the variant's alternatives, maps between the "type" text and the alternative
 * index. One VariantFields table per alternative lists its fields, in the order both reading and
 * writing use, plus the texts passed to positional reads. deserialize finds the tag (the first
 * array element, or a "type" member of an object) and read_body dispatches on its index to
 * read_variant. write picks the tag from the variant's index and emits "type" followed by the
 * table's fields.
 */
#include "qrn-timeline/events.hpp"

#include "qrn-timeline/record_fields.hpp"

#include <array>

namespace qrn {

using timeline_fields::field;

namespace {

// In the order of the alternatives of EventEntry::event.
constexpr std::array<std::string_view, 3> tags{"se", "bgm_start", "bgm_stop"};

// Gives the position in tags, which is also the alternative index of EventEntry::event. A
// non-string is a type error, and an unknown string gives an error that lists all three tags.
json::Typed<std::size_t> read_tag(const json::Value& value)
{
    if (value.kind() != json::Kind::String) return std::unexpected(json::invalid_type(value, "variant identifier"));
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == value.as_string()) return i;
    return std::unexpected(json::unknown_variant(value.as_string(), tags));
}

// The fields of one variant, and the array-form length texts that name it.
template <class V, std::size_t N>
struct VariantFields {
    // The order here is the order array elements are read in and the order write emits the fields.
    std::array<timeline_fields::Field<V>, N> fields;
    // The two texts go to read_positional together with the fields; each states how many elements
    // the variant takes.
    std::string_view short_text;
    std::string_view long_text;
};

constexpr VariantFields<EventEntry::Se, 3> se_fields{
    {field<&EventEntry::Se::file>("file"), field<&EventEntry::Se::start_ms>("start_ms"),
     field<&EventEntry::Se::gain_db>("gain_db")},
    "struct variant EventEntry::Se with 3 elements",
    "3 elements in sequence",
};
constexpr VariantFields<EventEntry::BgmStart, 2> bgm_start_fields{
    {field<&EventEntry::BgmStart::file>("file"), field<&EventEntry::BgmStart::start_ms>("start_ms")},
    "struct variant EventEntry::BgmStart with 2 elements",
    "2 elements in sequence",
};
constexpr VariantFields<EventEntry::BgmStop, 1> bgm_stop_fields{
    {field<&EventEntry::BgmStop::start_ms>("start_ms")},
    "struct variant EventEntry::BgmStop with 1 element",
    "1 element in sequence",
};

// The body of an event: the members other than "type", or the array
// elements after the tag.
struct Body {
    // Object form only: every member except "type". It stays empty when positional is set.
    std::span<const json::Member* const> members;
    // Array form only: the elements after the tag.
    std::span<const json::Value> items;
    bool positional = false;
};

template <class V, std::size_t N>
json::Typed<EventEntry> read_variant(const Body& body, const VariantFields<V, N>& spec)
{
    // Starts value-initialised, so any member the field readers leave alone keeps its default (0
    // or empty).
    V variant{};
    const auto error = body.positional
                           ? timeline_fields::read_positional(body.items, spec.fields, variant, spec.short_text,
                                                               spec.long_text)
                           : timeline_fields::read_keyed(body.members, spec.fields, variant);
    // On the first error no partly read entry is returned, only the error.
    if (error) return std::unexpected(*error);
    return EventEntry{variant};
}

json::Typed<EventEntry> read_body(std::size_t tag, const Body& body)
{
    // The default branch can only be index 2, because read_tag never returns an index past the end
    // of tags.
    switch (tag) {
    case 0: return read_variant(body, se_fields);
    case 1: return read_variant(body, bgm_start_fields);
    default: return read_variant(body, bgm_stop_fields);
    }
}

// These overloads let write look up the right table from the alternative that std::visit hands
// over.
constexpr const auto& fields_of(const EventEntry::Se&) { return se_fields; }
constexpr const auto& fields_of(const EventEntry::BgmStart&) { return bgm_start_fields; }
constexpr const auto& fields_of(const EventEntry::BgmStop&) { return bgm_stop_fields; }

// "type" first, then the variant's fields in table order.
template <class V, std::size_t N>
void write_variant(json::Writer& out, std::string_view tag, const V& variant, const VariantFields<V, N>& spec)
{
    out.begin_object();
    out.key("type");
    out.string(tag);
    for (const auto& f : spec.fields) f.write(out, f.key, variant);
    out.end_object();
}

} // namespace

std::int64_t EventEntry::start_ms() const
{
    return std::visit([](const auto& e) { return e.start_ms; }, event);
}

void EventEntry::write(json::Writer& out) const
{
    // The variant index can pick the tag directly because tags lists the names in alternative
    // order.
    const std::string_view tag = tags[event.index()];
    std::visit([&](const auto& e) { write_variant(out, tag, e, fields_of(e)); }, event);
}

json::Typed<EventEntry> EventEntry::deserialize(const json::Value& value)
{
    if (value.kind() == json::Kind::Array) {
        const auto& items = value.items();
        // An empty array has no tag at all, so it is reported as a missing "type" field.
        if (items.empty()) return std::unexpected(json::missing_field("type"));
        const auto tag = read_tag(items.front());
        if (!tag) return std::unexpected(tag.error());
        // subspan(1) drops the tag, so the remaining elements line up with the variant's fields.
        return read_body(*tag, Body{{}, std::span(items).subspan(1), true});
    }
    if (value.kind() != json::Kind::Object)
        return std::unexpected(json::invalid_type(value, "internally tagged enum EventEntry"));
    std::optional<std::size_t> tag;
    std::vector<const json::Member*> rest;
    // Every member that is not "type" goes into the body. Each "type" member met must name a known
    // tag, and the last one met sets the tag.
    for (const json::Member* member : json::members_by_key(value)) {
        if (member->key != "type") {
            rest.push_back(member);
            continue;
        }
        auto read = read_tag(member->value);
        if (!read) return std::unexpected(read.error());
        tag = *read;
    }
    // An object with no "type" member fails here, whatever other members it has.
    if (!tag) return std::unexpected(json::missing_field("type"));
    return read_body(*tag, Body{rest, {}, false});
}

} // namespace qrn
