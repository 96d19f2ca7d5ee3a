#pragma once
// One description per configuration record (its fields in declared order,
// which are required, how each is read) drives every written form of it:
// a header or inline table, the positional array, and a date-time.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qrn-config/config_values.hpp"

namespace qrn {

enum class Need { optional, required };

template <class Record>
struct Field {
    std::string_view key;
    Need need;
    MapStatus (*read)(const TomlValue&, Record&);
};

template <class Record>
struct RecordLayout {
    std::string_view name; // "struct AudioConfig"
    std::span<const Field<Record>> fields;
    // Engine tables refuse a positional array longer than the record.
    bool refuse_extra_items = false;
};

namespace detail {

template <class M>
struct member_of;

template <class Record, class T>
struct member_of<T Record::*> {
    using record = Record;
};

} // namespace detail

// The field for a data member, read by the reader of the member's type.
template <auto Member>
constexpr auto field(std::string_view key, Need need = Need::optional)
{
    using Record = typename detail::member_of<decltype(Member)>::record;
    return Field<Record>{key, need, [](const TomlValue& value, Record& record) -> MapStatus {
                             return read_value(value, record.*Member);
                         }};
}

// A record from the given entries of `table`, which names a missing key.
template <class Record>
std::expected<Record, TomlFault> read_entries(const TomlValue& table, const std::vector<TomlEntry>& entries,
                                            const RecordLayout<Record>& layout)
{
    Record record{};
    std::vector<bool> seen(layout.fields.size(), false);
    for (const TomlEntry& entry : entries) {
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            if (layout.fields[i].key != entry.key) continue;
            if (seen[i]) return std::unexpected(duplicate_field(entry.value.span(), entry.key));
            if (auto status = layout.fields[i].read(entry.value, record); !status) return std::unexpected(status.error());
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < layout.fields.size(); ++i)
        if (!seen[i] && layout.fields[i].need == Need::required)
            return std::unexpected(missing_field(table.span(), layout.fields[i].key));
    return record;
}

namespace detail {

template <class Record>
std::expected<Record, TomlFault> read_positional(const TomlValue& array, const RecordLayout<Record>& layout)
{
    Record record{};
    const std::vector<TomlValue> items = array.items();
    const std::size_t count = layout.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i < items.size()) {
            if (auto status = layout.fields[i].read(items[i], record); !status) return std::unexpected(status.error());
        } else if (layout.fields[i].need == Need::required) {
            return std::unexpected(
                invalid_length(array.span(), items.size(), fmt::format("{} with {} elements", layout.name, count)));
        }
    }
    if (layout.refuse_extra_items && items.size() > count)
        return std::unexpected(
            invalid_length(array.span(), items.size(), fmt::format("{} elements in sequence", count)));
    return record;
}

} // namespace detail

// A record from a table, an array (positional form) or a date-time, which
// reads as a table without known keys.
template <class Record>
std::expected<Record, TomlFault> read_record(const TomlValue& value, const RecordLayout<Record>& layout)
{
    switch (value.kind()) {
    case TomlKind::inline_table:
    case TomlKind::header_table: return read_entries(value, value.entries(), layout);
    case TomlKind::datetime: return read_entries(value, {}, layout);
    case TomlKind::array: return detail::read_positional(value, layout);
    default: return std::unexpected(invalid_type(value, layout.name));
    }
}

// Reads a record into `out` by its field table.
template <class Record>
MapStatus read_record_into(const TomlValue& value, const RecordLayout<Record>& layout, Record& out)
{
    auto record = read_record(value, layout);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
}

} // namespace qrn
