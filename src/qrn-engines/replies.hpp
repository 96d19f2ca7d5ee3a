#pragma once
// What the engines answer, read, and what is sent back to them, written.
// Every reply is one JSON value (white space around it allowed) nested at
// most 128 deep; anything else is a Format error. Replies are read as they
// are parsed, keeping only what is used or sent back, so that memory stays
// near the reply's own size.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "qrn-base/error.hpp"
#include "qrn-engines/engine.hpp"

namespace qrn {

inline constexpr std::size_t max_reply_depth = 128;
// The largest JSON reply taken from an engine (/speakers, audio_query, the
// XTTS settings); real engines send well under a few megabytes.
inline constexpr std::uint64_t max_json_reply_bytes = std::uint64_t{16} << 20;

// One speaker's styles: name to style id. A later style of the same name
// replaces the id; the style listed first stays the one to fall back on.
struct StyleMap {
    std::map<std::string, std::uint32_t> ids;
    std::string first;

    bool empty() const { return ids.empty(); }
    void set(const std::string& name, std::uint32_t id);

    friend bool operator==(const StyleMap&, const StyleMap&) = default;
};

using SpeakerCache = std::map<std::string, StyleMap>;

// The speakers of a VOICEVOX-style engine from its /speakers reply, which
// must be a JSON array. An element's "name" when it is a string, else "";
// its "styles" when that is an array, else none; a later speaker of the same
// name replaces the earlier one; other keys are ignored. A style counts when
// its "name" is a string and its "id" an integer of 0 or more, of which the
// low 32 bits are kept; other styles are skipped.
Result<SpeakerCache> parse_speakers_reply(std::string_view body);

// The XTTS server's speaker names: the string "name" of each element of its
// /speakers array; elements without one are skipped.
Result<std::set<std::string>> parse_xtts_speakers_reply(std::string_view body);

// The audio_query reply with the role's numeric parameters written over
// keys the object already has, as floating-point numbers; compact, keys in
// byte order. A reply that is not an object is sent on as it is.
Result<std::string> query_with_params(std::string_view body, const SynthParams& params);

// The XTTS settings with the role's parameters, of any type, written over
// keys the object already has; compact, keys in byte order. Settings that
// are not an object come back as they are.
Result<std::string> settings_with_params(std::string_view settings, const SynthParams& params);

// Any reply that is one JSON value, in the compact form.
Result<std::string> compact_json(std::string_view body);

// {"language":…,"speaker_name":…,"text":…} in this order.
std::string tts_request_body(std::string_view language, std::string_view speaker_name, std::string_view text);

} // namespace qrn
