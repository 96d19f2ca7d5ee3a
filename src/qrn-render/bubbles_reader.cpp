/*
 * Reads a json::Value tree into the bubbles.json model through tables of Field descriptors, one
 * table per structure, each entry naming a key, whether it is required and a reader that stores
 * into the record. read_struct sends an object to read_keyed and an array to read_positional; the
 * nested readers for tail, canvas and items recurse through the same entry. Error offsets come
 * from rescanning the original text with string_end and value_end from a value's start offset, so
 * the text passed in must be the one that was parsed. parse_bubbles_json turns a refusal into a
 * Format error with line and column, and load_bubbles_file adds validation.
 */
#include "qrn-render/bubbles_reader.hpp"

#include <array>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "qrn-base/json_typed.hpp"
#include "qrn-timeline/record_fields.hpp"

namespace qrn {

// The two names of a bubble kind, for reading by name.
std::span<const std::string_view> enum_names(BubbleKind)
{
    // Listed in enumerator order, bubble then note, matching name_of.
    static constexpr std::array<std::string_view, 2> names{"bubble", "note"};
    return names;
}

namespace {

// Positions in a text that parsed: reading stops after a key, after a
// scalar value, at the closing bracket of a structure that lacks a field,
// and at the opening bracket of a structure found where it does not belong.

// One past the closing quote of the string starting at `at`.
std::size_t string_end(std::string_view text, std::size_t at)
{
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // A backslash skips the escaped byte, so an escaped quote does not end the string; an
        // unterminated string runs to the end of the text.
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// One past the last byte of the value starting at `at`.
std::size_t value_end(std::string_view text, std::size_t at)
{
    if (at >= text.size()) return text.size();
    if (text[at] == '"') return string_end(text, at);
    // A scalar runs until a comma, a closing bracket or whitespace.
    if (text[at] != '{' && text[at] != '[') {
        std::size_t i = at;
        while (i < text.size() && std::string_view(",]} \t\r\n").find(text[i]) == std::string_view::npos) ++i;
        return i;
    }
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        // Strings are skipped whole so brackets inside them do not change the depth.
        if (c == '"') {
            i = string_end(text, i) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

bool is_structure(const json::Value& value)
{
    return value.kind() == json::Kind::Object || value.kind() == json::Kind::Array;
}

std::unexpected<ReadFault> refuse(std::string description, std::size_t offset)
{
    return std::unexpected(ReadFault{std::move(description), offset});
}

// A value refused as a whole.
std::unexpected<ReadFault> refuse_value(std::string_view text, const json::Value& value, std::string description)
{
    // A structure is pointed at by its opening bracket, a scalar by its last byte, e.g. the final
    // 0 of an out-of-range 300.
    const std::size_t at = is_structure(value) ? value.offset() : value_end(text, value.offset()) - 1;
    return refuse(std::move(description), at);
}

// The closing bracket of a structure.
std::size_t closing_bracket(std::string_view text, const json::Value& value)
{
    return value_end(text, value.offset()) - 1;
}

template <class R>
struct Field {
    std::string_view key;
    bool required;
    // A captureless lambda converts to this pointer, which keeps the tables constexpr.
    Reading<void> (*read)(std::string_view text, const json::Value& value, R& record);
};

template <class T>
constexpr std::string_view integer_name()
{
    // Type name used in range messages; any type other than the two 32-bit ones is reported as
    // i64.
    if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else return "i64";
}

template <auto Member>
using record_of = typename timeline_fields::member_of<decltype(Member)>::record;

template <auto Member>
constexpr Field<record_of<Member>> integer(std::string_view key, bool required = true)
{
    using T = typename timeline_fields::member_of<decltype(Member)>::type;
    // The record type comes from the member pointer, so one helper serves Tail, Placed, Canvas and
    // BubblesFile.
    return {key, required, [](std::string_view text, const json::Value& value, record_of<Member>& record) {
                auto read = json::read_integer<T>(value, integer_name<T>());
                if (!read) return Reading<void>(refuse_value(text, value, std::move(read.error())));
                record.*Member = *read;
                return Reading<void>();
            }};
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names)
{
    return fmt::format("unknown field `{}`, expected {}", key, json::expected_names(names));
}

template <class R, std::size_t N>
Reading<R> read_keyed(std::string_view text, const json::Value& value, const std::array<Field<R>, N>& fields)
{
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = fields[i].key;
    R record{};
    std::array<bool, N> seen{};
    for (const json::Member& member : value.members()) {
        // Refusals about a key point at its closing quote.
        const std::size_t key_last = string_end(text, member.key_offset) - 1;
        std::size_t i = 0;
        while (i < N && fields[i].key != member.key) ++i;
        if (i == N) return refuse(unknown_field(member.key, names), key_last);
        if (seen[i]) return refuse(fmt::format("duplicate field `{}`", member.key), key_last);
        seen[i] = true;
        // Stops at the first field that fails; whatever was read before it is discarded with the
        // record.
        if (auto read = fields[i].read(text, member.value, record); !read) return std::unexpected(read.error());
    }
    // Missing fields are found only after all members, the first in table order reported at the
    // closing brace; optional fields left out keep the R{} defaults, e.g. no tail and offsets 0.
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].required && !seen[i])
            return refuse(json::missing_field(fields[i].key), closing_bracket(text, value));
    return record;
}

// The fields in order; the optional ones at the end may be left out.
template <class R, std::size_t N>
Reading<R> read_positional(std::string_view text, const json::Value& value, std::string_view name,
                           const std::array<Field<R>, N>& fields)
{
    const auto& items = value.items();
    R record{};
    for (std::size_t i = 0; i < N; ++i) {
        // A short array may stop only where an optional field begins; e.g. a Placed array of 5
        // elements fills kind through h, while 4 is refused because h is required.
        if (i == items.size()) {
            if (!fields[i].required) break;
            return refuse(json::invalid_length(items.size(), fmt::format("struct {} with {} elements", name, N)),
                          closing_bracket(text, value));
        }
        if (auto read = fields[i].read(text, items[i], record); !read) return std::unexpected(read.error());
    }
    // Surplus elements are refused at the first one, and only after all fields read successfully.
    if (items.size() > N) return refuse("trailing characters", items[N].offset());
    return record;
}

template <class R, std::size_t N>
Reading<R> read_struct(std::string_view text, const json::Value& value, std::string_view name,
                       const std::array<Field<R>, N>& fields)
{
    if (value.kind() == json::Kind::Object) return read_keyed(text, value, fields);
    if (value.kind() == json::Kind::Array) return read_positional(text, value, name, fields);
    // Anything else, such as a number or a string, is refused with a type message.
    return refuse_value(text, value, json::invalid_type(value, fmt::format("struct {}", name)));
}

constexpr std::array tail_fields{
    integer<&Tail::dx>("dx"),
    integer<&Tail::dy>("dy"),
};

Reading<void> read_kind(std::string_view text, const json::Value& value, Placed& record)
{
    auto kind = timeline_fields::read_enum<BubbleKind>(value);
    if (!kind) return refuse_value(text, value, std::move(kind.error()));
    record.kind = *kind;
    return {};
}

// null, or a tail.
Reading<void> read_optional_tail(std::string_view text, const json::Value& value, Placed& record)
{
    // An explicit null clears the tail, the same result as leaving the key out.
    if (value.is_null()) {
        record.tail.reset();
        return {};
    }
    auto tail = read_struct(text, value, "Tail", tail_fields);
    if (!tail) return std::unexpected(tail.error());
    record.tail = *tail;
    return {};
}

// Table order is the element order of a positional Placed and the order of the names listed for an
// unknown key.
constexpr std::array placed_fields{
    Field<Placed>{"kind", true, read_kind},
    integer<&Placed::x>("x"),
    integer<&Placed::y>("y"),
    integer<&Placed::w>("w"),
    integer<&Placed::h>("h"),
    Field<Placed>{"tail", false, read_optional_tail},
    integer<&Placed::start_offset_ms>("start_offset_ms", false),
    integer<&Placed::end_offset_ms>("end_offset_ms", false),
};

constexpr std::array canvas_fields{
    integer<&BubblesFile::Canvas::w>("w"),
    integer<&BubblesFile::Canvas::h>("h"),
};

Reading<void> read_canvas(std::string_view text, const json::Value& value, BubblesFile& record)
{
    auto canvas = read_struct(text, value, "Canvas", canvas_fields);
    if (!canvas) return std::unexpected(canvas.error());
    record.canvas = *canvas;
    return {};
}

// Any keys; the later of a repeated one stands.
Reading<void> read_items(std::string_view text, const json::Value& value, BubblesFile& record)
{
    // Item keys are not checked here; their form is left to validate.
    if (value.kind() != json::Kind::Object) return refuse_value(text, value, json::invalid_type(value, "a map"));
    for (const json::Member& member : value.members()) {
        auto placed = read_placed(text, member.value);
        if (!placed) return std::unexpected(placed.error());
        // Repeated item keys are accepted and the later one wins, unlike struct fields, where a
        // repeat is refused.
        record.items.insert_or_assign(member.key, *placed);
    }
    return {};
}

constexpr std::array file_fields{
    integer<&BubblesFile::version>("version"),
    Field<BubblesFile>{"canvas", true, read_canvas},
    Field<BubblesFile>{"items", true, read_items},
};

} // namespace

Reading<Placed> read_placed(std::string_view text, const json::Value& value)
{
    return read_struct(text, value, "Placed", placed_fields);
}

std::string fault_message(std::string_view text, const ReadFault& fault)
{
    // The offset becomes a line and column only when a message is built.
    const auto position = json::position_at(text, fault.offset);
    return fmt::format("{} at line {} column {}", fault.description, position.line, position.column);
}

Result<BubblesFile> parse_bubbles_json(std::string_view text)
{
    auto root = json::parse(text);
    // A syntax error from the parser passes through as it is; only a reading refusal is rewrapped
    // as Format.
    if (!root) return fail(std::move(root.error()));
    auto file = read_struct(text, *root, "BubblesFile", file_fields);
    if (!file) return fail(ErrorKind::Format, fault_message(text, file.error()));
    return std::move(*file);
}

std::expected<BubblesFile, std::vector<std::string>> load_bubbles_file(std::string_view text)
{
    auto file = parse_bubbles_json(text);
    // A reading failure becomes a single message, so validation never runs on a file that did not
    // read.
    if (!file) return std::unexpected(std::vector<std::string>{file.error().to_string()});
    auto messages = file->validate();
    if (!messages.empty()) return std::unexpected(std::move(messages));
    return std::move(*file);
}

} // namespace qrn
