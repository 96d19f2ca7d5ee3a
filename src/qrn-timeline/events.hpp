#pragma once
// The sound cues of timeline.json: plays of a sound effect, starts and stops
// of the background music. Each is one object whose "type" member names the
// variant.

#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace qrn {

struct EventEntry {
    struct Se {
        std::string file; // final path component only
        std::int64_t start_ms = 0;
        double gain_db = 0.0;
        friend bool operator==(const Se&, const Se&) = default;
    };
    struct BgmStart {
        std::string file;
        std::int64_t start_ms = 0;
        friend bool operator==(const BgmStart&, const BgmStart&) = default;
    };
    struct BgmStop {
        std::int64_t start_ms = 0;
        friend bool operator==(const BgmStop&, const BgmStop&) = default;
    };

    std::variant<Se, BgmStart, BgmStop> event;

    std::int64_t start_ms() const;

    // One element of the `events` array: "type" first, then the fields.
    void write(json::Writer& out) const;
    // Object form (tag anywhere among the members) or array form (tag first).
    static json::Typed<EventEntry> deserialize(const json::Value& value);

    friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

} // namespace qrn
