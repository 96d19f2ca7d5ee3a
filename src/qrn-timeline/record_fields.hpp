/*
 * A compile-time table of Field entries drives both reading and writing of a record.
 * `field<&R::m>` takes a member pointer and builds two captureless lambdas: one runs read_as<T>
 * and stores the result into the member, the other writes the key and calls write_as. read_record
 * sends objects to read_keyed and arrays to read_positional over the same table, and write_record
 * walks that table in order. Table order therefore fixes both the written key order and the
 * positional element order. read_as and write_as choose a branch from the member type at compile
 * time, recurse into optionals and vectors, and otherwise defer to the record's own deserialize or
 * write.
 */
#pragma once
// The fields of the timeline records, each read and written by one table.
// Reading: a record is an object (its members visited in key order, unknown
// keys ignored, the first absent required field reported after all members)
// or an array of its fields in order. Writing: an object with the fields in
// table order. Each field's JSON kind follows from its C++ type.

#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"
#include "qrn-timeline/timeline.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qrn::timeline_fields {

// These traits match only exact std::optional and default-allocator std::vector specializations;
// they decide recursion in read_as and write_as and whether field marks a member required.
template <class T> inline constexpr bool is_optional = false;
template <class T> inline constexpr bool is_optional<std::optional<T>> = true;
template <class T> inline constexpr bool is_vector = false;
template <class T> inline constexpr bool is_vector<std::vector<T>> = true;

// The names of an enum, in declared order; reading by name and the
// unknown-variant message use the same list.
std::span<const std::string_view> enum_names(VisualKind);
std::span<const std::string_view> enum_names(Reason);

// Accepts a bare name string, or an object with exactly one key whose value is null. The position
// of the matching name is cast to E, so the name list must follow the enumerators' declared order.
// Example: {"silent": null} matches reason_names[3] and yields Reason::silent.
template <class E>
json::Typed<E> read_enum(const json::Value& value)
{
    // E{} only selects the overload by type; its value plays no part.
    const auto names = enum_names(E{});
    const std::string* name = nullptr;
    const json::Value* unit = nullptr;
    if (value.kind() == json::Kind::String) {
        name = &value.as_string();
    } else if (value.kind() == json::Kind::Object) {
        const auto members = json::members_by_key(value);
        if (members.size() != 1) return std::unexpected(json::invalid_value("map", "map with a single key"));
        name = &members.front()->key;
        unit = &members.front()->value;
    } else {
        return std::unexpected(json::invalid_type(value, "string or map"));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != *name) continue;
        // A known name carrying any payload other than null is refused as not being a unit.
        if (unit && !unit->is_null()) return std::unexpected(json::invalid_type(*unit, "unit"));
        return static_cast<E>(i);
    }
    // The message for an unknown name includes the whole list of accepted names.
    return std::unexpected(json::unknown_variant(*name, names));
}

// The labels "i64", "u32" and "usize" appear in range and type messages; std::uint64_t is reported
// as "usize".
template <class T>
json::Typed<T> read_as(const json::Value& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return json::read_string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return json::read_bool(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return json::read_f64(value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return json::read_integer<std::int64_t>(value, "i64");
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return json::read_integer<std::uint32_t>(value, "u32");
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return json::read_integer<std::uint64_t>(value, "usize");
    } else if constexpr (std::is_enum_v<T>) {
        return read_enum<T>(value);
    } else if constexpr (is_optional<T>) {
        // JSON null gives an empty optional; any other value must read as the inner type. A key
        // that is absent never reaches this branch, and the member keeps its default.
        if (value.is_null()) return T{};
        auto inner = read_as<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else if constexpr (is_vector<T>) {
        // Reading stops at the first element that fails and returns that element's error
        // unchanged, without its index.
        if (value.kind() != json::Kind::Array) return std::unexpected(json::invalid_type(value, "a sequence"));
        T out;
        out.reserve(value.items().size());
        for (const auto& item : value.items()) {
            auto element = read_as<typename T::value_type>(item);
            if (!element) return std::unexpected(std::move(element.error()));
            out.push_back(std::move(*element));
        }
        return out;
    } else {
        // Every other type must supply a static deserialize that returns json::Typed<T>.
        return T::deserialize(value);
    }
}

template <class T>
void write_as(json::Writer& out, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        out.string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_same_v<T, double>) {
        out.number(value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        out.integer(value);
    } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
        out.unsigned_integer(value);
    } else if constexpr (std::is_enum_v<T>) {
        // Enums are written by the name_of found for their type, which must produce the same
        // spelling that read_enum looks up.
        out.string(name_of(value));
    } else if constexpr (is_optional<T>) {
        // An empty optional writes null here. Leaving the key out altogether is decided earlier,
        // in the field writer.
        if (value) write_as(out, *value);
        else out.null();
    } else if constexpr (is_vector<T>) {
        out.begin_array();
        for (const auto& item : value) write_as(out, item);
        out.end_array();
    } else {
        // Every other type must supply a const write(json::Writer&).
        value.write(out);
    }
}

// One field of record R: its key, whether it must be present, how its value
// is read into the record and how the member is written.
template <class R>
struct Field {
    std::string_view key;
    bool required;
    // Returns the error message, or nullopt once the value has been stored in the record.
    std::optional<std::string> (*read)(const json::Value&, R&);
    void (*write)(json::Writer&, std::string_view key, const R&);
};

// Splits a pointer-to-data-member type into its class and member type, so field can deduce R and T
// from its single template argument.
template <class M> struct member_of;
template <class R, class T> struct member_of<T R::*> {
    using record = R;
    using type = T;
};

// How an absent optional field is written: as null, or not at all.
enum class Absent { null, left_out };

// A field is required exactly when its member is not an optional. Example: field<&Trim::head_ms>
// is required, while field<&Trim::track> may be absent and then keeps R{}'s empty default.
template <auto Member, Absent absent = Absent::null>
constexpr Field<typename member_of<decltype(Member)>::record> field(std::string_view key)
{
    using R = typename member_of<decltype(Member)>::record;
    using T = typename member_of<decltype(Member)>::type;
    // left_out needs an optional because the writer tests the member for truth before emitting
    // anything.
    static_assert(absent == Absent::null || is_optional<T>);
    return {
        key,
        !is_optional<T>,
        [](const json::Value& value, R& record) -> std::optional<std::string> {
            auto read = read_as<T>(value);
            if (!read) return std::move(read.error());
            record.*Member = std::move(*read);
            return std::nullopt;
        },
        [](json::Writer& out, std::string_view name, const R& record) {
            // With left_out, an empty member emits neither key nor value; with null, the key is
            // written followed by null.
            if constexpr (absent == Absent::left_out) {
                if (!(record.*Member)) return;
            }
            out.key(name);
            write_as(out, record.*Member);
        },
    };
}

template <class R, std::size_t N>
void write_record(json::Writer& out, const R& record, const std::array<Field<R>, N>& fields)
{
    out.begin_object();
    for (const auto& f : fields) f.write(out, f.key, record);
    out.end_object();
}

// Fills `record` from the members of an object, in key order.
template <class R, std::size_t N>
std::optional<std::string> read_keyed(std::span<const json::Member* const> members,
                                      const std::array<Field<R>, N>& fields, R& record)
{
    // Members whose key matches no entry are skipped, which is how unknown keys are ignored.
    std::array<bool, N> present{};
    for (const json::Member* member : members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].key != member->key) continue;
            // The first read error ends the whole record, so a missing required field is reported
            // only when every field present has read cleanly.
            if (auto error = fields[i].read(member->value, record)) return error;
            present[i] = true;
            break;
        }
    }
    // Only the first absent required field, in table order, is reported.
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].required && !present[i]) return json::missing_field(fields[i].key);
    return std::nullopt;
}

// Fills `record` from array elements taken as its fields in order.
template <class R, std::size_t N>
std::optional<std::string> read_positional(std::span<const json::Value> items, const std::array<Field<R>, N>& fields,
                                           R& record, std::string_view short_text, std::string_view long_text)
{
    // Elements are consumed strictly in table order. Too few elements fails at the first missing
    // index with short_text; too many is noticed only after all N have been read.
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= items.size()) return json::invalid_length(items.size(), short_text);
        if (auto error = fields[i].read(items[i], record)) return error;
    }
    // Example: Trim has 3 fields. [null, 10] fails with "struct Trim with 3 elements". [null, 10,
    // 20, 30] reads all three, then fails with long_text.
    if (items.size() > N) return json::invalid_length(items.size(), long_text);
    return std::nullopt;
}

// A record named `name` ("Trim"): keyed or positional form.
template <class R, std::size_t N>
json::Typed<R> read_record(const json::Value& value, std::string_view name, const std::array<Field<R>, N>& fields)
{
    // R must be default-constructible; optional fields that are not given keep their defaults.
    R record{};
    std::optional<std::string> error;
    if (value.kind() == json::Kind::Object) {
        error = read_keyed(std::span<const json::Member* const>(json::members_by_key(value)), fields, record);
    } else if (value.kind() == json::Kind::Array) {
        // Example: Normalize has one field, giving "struct Normalize with 1 element".
        const std::string short_text =
            std::string("struct ") + std::string(name) + " with " + std::to_string(N) + (N == 1 ? " element" : " elements");
        error = read_positional(std::span<const json::Value>(value.items()), fields, record, short_text,
                                "fewer elements in array");
    } else {
        return std::unexpected(json::invalid_type(value, std::string("struct ") + std::string(name)));
    }
    if (error) return std::unexpected(std::move(*error));
    return record;
}

} // namespace qrn::timeline_fields
