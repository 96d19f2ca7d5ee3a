#pragma once
// What the picture shows of a scene: the visual a cut asks for, the interval
// of each cut and of each stage direction. The placement merges a cut's
// #visual into a `Visual`, the visual timeline fills in the intervals, and
// timeline.json keeps the same records. Fields are declared in the order in
// which they are written.

#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"
#include "qrn-script/script.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qrn {

struct Visual {
    std::string text; // several #visual texts of one cut joined by line feeds
    std::optional<VisualKind> kind;
    bool loop = false;

    void write(json::Writer& out) const;
    static json::Typed<Visual> deserialize(const json::Value& value);
    friend bool operator==(const Visual&, const Visual&) = default;
};

struct CutEntry {
    std::string id; // S01-C01
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<Visual> visual;

    void write(json::Writer& out) const;
    static json::Typed<CutEntry> deserialize(const json::Value& value);
    friend bool operator==(const CutEntry&, const CutEntry&) = default;
};

struct NoteEntry {
    std::string id; // S01-N01
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;

    void write(json::Writer& out) const;
    static json::Typed<NoteEntry> deserialize(const json::Value& value);
    friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

} // namespace qrn
