#pragma once
// work/cache.json: what every cached audio file was made from, its size and
// its digest, and for a finished line the loudness record that lets a later
// run reuse it without measuring again. The reader is strict (a field given
// twice, a missing field or a value of the wrong kind refuses the whole
// text) except that members of other names are skipped and a path given
// twice among the entries keeps its last value.

#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The format version of cache.json, also written into both cache keys.
inline constexpr std::uint32_t CACHE_VERSION = 1;

// The loudness normalisation of one line. Sample indices count at 48 kHz
// from the start of the resampled take; ends are exclusive.
struct NormMeta {
    double measured_lufs = 0.0;
    double requested_gain_db = 0.0;
    double norm_gain_db = 0.0; // after the boost and cut limits
    bool norm_clamped = false;
    std::uint64_t measure_start = 0;
    std::uint64_t measure_end = 0;
    std::uint64_t src_start = 0;
    std::uint64_t src_end = 0;
    std::vector<std::string> warnings; // logged again whenever the line is reused

    void write(json::Writer& out) const;
    static json::Typed<NormMeta> deserialize(const json::Value& value);
    friend bool operator==(const NormMeta&, const NormMeta&) = default;
};

struct CacheEntry {
    std::string key;    // 64 lower-case hex digits
    std::uint64_t bytes = 0;
    std::string sha256; // of the file's bytes
    std::optional<NormMeta> norm;

    void write(json::Writer& out) const;
    static json::Typed<CacheEntry> deserialize(const json::Value& value);
    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

struct CacheFile {
    std::uint32_t version = CACHE_VERSION;
    // Relative path ("lines/S01-L001.wav") to its entry, in byte order.
    std::map<std::string, CacheEntry> entries;

    friend bool operator==(const CacheFile&, const CacheFile&) = default;
};

// The record in the text, whatever its version; the message says why a text
// was refused.
std::expected<CacheFile, std::string> read_cache_file(std::string_view text);

// The text of the record: pretty-printed, fields in the order above.
std::string cache_file_json(const CacheFile& file);

// The same text put together from the entries' own texts, so that a record
// rewritten after every change formats only what changed.
using CacheEntryTexts = std::map<std::string, std::string>; // path to cache_entry_json
std::string cache_entry_json(std::string_view path, const CacheEntry& entry);
std::string cache_file_json(std::uint32_t version, const CacheEntryTexts& entries);

} // namespace qrn
