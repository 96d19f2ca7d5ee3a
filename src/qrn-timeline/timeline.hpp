#pragma once
// timeline/timeline.json, the record of one build: which script and mix it
// belongs to, the cast, the scenes with their cuts and stage directions, the
// takes, every dialogue line on the time axis, and the sound events. Fields
// are declared in the order in which they are written. Every record reads
// itself from a generic JSON value (`deserialize`: the record, or the one
// message that refused it) and writes itself as one object (`write`).

#include "qrn-base/error.hpp"
#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"
#include "qrn-script/script.hpp"
#include "qrn-timeline/events.hpp"
#include "qrn-timeline/visual_records.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

inline constexpr std::uint32_t timeline_schema_version = 3;
inline constexpr std::uint32_t timeline_sample_rate = 48000;

// Why a take is missing. The build produces no_file, duplicate, unreadable,
// silent, bad_format and unmeasurable; the others are read and accepted.
enum class Reason {
    no_file,
    duplicate,
    unreadable,
    silent,
    split_failed,
    cuts_invalid,
    order_mismatch,
    sync_mismatch,
    bad_format,
    unmeasurable,
};

std::string_view name_of(Reason reason);

struct Normalize {
    double target_lufs = 0.0;

    void write(json::Writer& out) const;
    static json::Typed<Normalize> deserialize(const json::Value& value);
    friend bool operator==(const Normalize&, const Normalize&) = default;
};

struct CastEntry {
    std::string name;
    std::string speaker;
    std::optional<std::string> appearance;

    void write(json::Writer& out) const;
    static json::Typed<CastEntry> deserialize(const json::Value& value);
    friend bool operator==(const CastEntry&, const CastEntry&) = default;
};

struct SceneEntry {
    std::string id; // S01
    std::optional<std::string> name;
    std::uint64_t index = 0; // 1-based position in `scenes`
    bool silent = false;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::vector<CutEntry> cuts;
    std::vector<NoteEntry> notes;
    // "bubble" or "subtitle" as written; the key is left out when absent.
    std::optional<std::string> style;

    void write(json::Writer& out) const;
    static json::Typed<SceneEntry> deserialize(const json::Value& value);
    friend bool operator==(const SceneEntry&, const SceneEntry&) = default;
};

struct Trim {
    std::optional<std::string> track;
    std::int64_t head_ms = 0;
    std::int64_t tail_ms = 0;

    void write(json::Writer& out) const;
    static json::Typed<Trim> deserialize(const json::Value& value);
    friend bool operator==(const Trim&, const Trim&) = default;
};

struct TakeEntry {
    std::string id; // S01_L001
    std::vector<std::optional<std::string>> tracks;
    std::vector<std::string> files;
    std::optional<std::vector<Trim>> trims;
    bool missing = false;
    std::optional<Reason> reason;

    void write(json::Writer& out) const;
    static json::Typed<TakeEntry> deserialize(const json::Value& value);
    friend bool operator==(const TakeEntry&, const TakeEntry&) = default;
};

struct LineEntry {
    std::string id;    // S01-L001
    std::string scene; // S01
    std::string cast;
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string take; // S01_L001
    std::optional<std::string> track;
    std::optional<double> measured_lufs;
    std::optional<double> requested_gain_db;
    std::optional<double> norm_gain_db;
    std::optional<bool> norm_clamped;
    std::optional<std::int64_t> src_start_ms;
    std::optional<std::int64_t> src_end_ms;
    bool missing = false;
    std::optional<Reason> reason;

    void write(json::Writer& out) const;
    static json::Typed<LineEntry> deserialize(const json::Value& value);
    friend bool operator==(const LineEntry&, const LineEntry&) = default;
};

struct Timeline {
    std::uint32_t schema_version = timeline_schema_version;
    std::string script; // file name of the script
    std::string script_sha256;
    std::string audio_sha256; // of full_dialogue.wav
    std::uint32_t sample_rate = timeline_sample_rate;
    std::int64_t duration_ms = 0;
    Normalize normalize;
    std::vector<CastEntry> cast;
    std::vector<SceneEntry> scenes;
    std::vector<TakeEntry> takes;
    std::vector<LineEntry> lines;
    std::vector<EventEntry> events;

    // The document text, exactly as it is written to the file.
    std::string to_json() const;
    // Parse, test the version, read, validate. The error is the text shown
    // to the user: a syntax or reading error (Format) "timeline.json を読めません: …",
    // another version (Format) "timeline.json の版が … です…", or the
    // validation's problems (Invalid) "timeline.json の内容が正しくありません: …"
    // joined by " / ".
    static Result<Timeline> from_json(std::string_view text);
    // Every validation message when there is at least one.
    std::expected<void, std::vector<std::string>> ensure_valid() const;

    void write(json::Writer& out) const;
    static json::Typed<Timeline> deserialize(const json::Value& value);
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

} // namespace qrn
