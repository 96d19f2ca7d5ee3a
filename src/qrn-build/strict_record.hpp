#pragma once
// Reading one record of the build's own files from a JSON object by a field
// table: a field given twice is refused, members of other names are
// skipped, and a missing required field is reported once every member has
// been read.

#include "qrn-timeline/record_fields.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qrn {

template <class R, std::size_t N>
json::Typed<R> read_strict_record(const json::Value& value, std::string_view name,
                                  const std::array<timeline_fields::Field<R>, N>& fields)
{
    if (value.kind() != json::Kind::Object)
        return std::unexpected(json::invalid_type(value, std::string("struct ") + std::string(name)));
    R record{};
    std::array<bool, N> seen{};
    for (const json::Member& member : value.members()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].key != member.key) continue;
            if (seen[i]) return std::unexpected("duplicate field `" + member.key + "`");
            if (auto error = fields[i].read(member.value, record)) return std::unexpected(std::move(*error));
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].required && !seen[i]) return std::unexpected(json::missing_field(fields[i].key));
    return record;
}

} // namespace qrn
