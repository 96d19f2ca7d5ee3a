// cache.json read and written by one field table per record.

#include "qrn-build/cache_file.hpp"

#include "qrn-build/strict_record.hpp"

#include <array>

namespace qrn {

namespace {

using timeline_fields::Field;
using timeline_fields::field;

// One table per record serves both writing and the strict reader, so a field added here is written
// and read alike. Its order is the order the fields take in the text.
constexpr std::array norm_fields{
    field<&NormMeta::measured_lufs>("measured_lufs"),
    field<&NormMeta::requested_gain_db>("requested_gain_db"),
    field<&NormMeta::norm_gain_db>("norm_gain_db"),
    field<&NormMeta::norm_clamped>("norm_clamped"),
    field<&NormMeta::measure_start>("measure_start"),
    field<&NormMeta::measure_end>("measure_end"),
    field<&NormMeta::src_start>("src_start"),
    field<&NormMeta::src_end>("src_end"),
    field<&NormMeta::warnings>("warnings"),
};

constexpr std::array entry_fields{
    field<&CacheEntry::key>("key"),
    field<&CacheEntry::bytes>("bytes"),
    field<&CacheEntry::sha256>("sha256"),
    field<&CacheEntry::norm>("norm"),
};

// `entries`: any number of paths, the last of a repeated path standing.
std::optional<std::string> read_entries(const json::Value& value, CacheFile& file)
{
    // The entries must be a JSON object keyed by relative path; any other kind is refused as not
    // "a map".
    if (value.kind() != json::Kind::Object) return json::invalid_type(value, "a map");
    for (const json::Member& member : value.members()) {
        auto entry = CacheEntry::deserialize(member.value);
        // A single malformed entry refuses the whole file, and its message becomes the read error.
        if (!entry) return std::move(entry.error());
        // insert_or_assign means that with a path given twice, the later member overwrites the
        // earlier.
        file.entries.insert_or_assign(member.key, std::move(*entry));
    }
    // nullopt tells the record reader this field was read without error.
    return std::nullopt;
}

// For reading only: the text is put together from the entries' texts.
constexpr std::array file_fields{
    field<&CacheFile::version>("version"),
    Field<CacheFile>{"entries", true, read_entries, nullptr},
};

} // namespace

void NormMeta::write(json::Writer& out) const { timeline_fields::write_record(out, *this, norm_fields); }

json::Typed<NormMeta> NormMeta::deserialize(const json::Value& value)
{
    // The type name goes to the strict reader along with the table, so a bad field can be named in
    // the refusal.
    return read_strict_record(value, "NormMeta", norm_fields);
}

void CacheEntry::write(json::Writer& out) const { timeline_fields::write_record(out, *this, entry_fields); }

json::Typed<CacheEntry> CacheEntry::deserialize(const json::Value& value)
{
    return read_strict_record(value, "CacheEntry", entry_fields);
}

std::expected<CacheFile, std::string> read_cache_file(std::string_view text)
{
    const auto root = json::parse(text);
    // A parse failure becomes the message text that the caller gets as the reason for refusal.
    if (!root) return std::unexpected(root.error().to_string());
    // The version is read as it stands and not compared with CACHE_VERSION here.
    return read_strict_record(*root, "CacheFile", file_fields);
}

std::string cache_entry_json(std::string_view path, const CacheEntry& entry)
{
    // A one-member object {path: entry} makes the writer produce the member's text, with the path
    // quoted as a key.
    json::Writer out;
    out.begin_object();
    out.key(path);
    entry.write(out);
    out.end_object();
    // Cut from "{\n" ... "\n}" and indented one level deeper for its place
    // inside `entries`; texts never hold a raw line feed, so every one is a
    // line break of the layout.
    const std::string text = out.take();
    // From "{\n  \"p\": {…}\n}", skipping 2 bytes and dropping 4 in total removes the leading
    // "{\n" and the trailing "\n}", leaving "  \"p\": {…}".
    const std::string_view member = std::string_view(text).substr(2, text.size() - 4);
    std::string indented = "  ";
    for (const char c : member) {
        indented += c;
        if (c == '\n') indented += "  ";
    }
    return indented;
}

std::string cache_file_json(std::uint32_t version, const CacheEntryTexts& entries)
{
    // The 64 bytes cover the fixed framing and the version digits; each entry adds its text and 2
    // bytes for ",\n".
    std::size_t size = 64;
    for (const auto& [path, text] : entries) size += text.size() + 2;
    std::string out;
    out.reserve(size);
    out += "{\n  \"version\": ";
    out += std::to_string(version);
    out += ",\n  \"entries\": {";
    // The first entry follows the brace on a new line, and each later one follows a comma.
    const char* separator = "\n";
    for (const auto& [path, text] : entries) {
        out += separator;
        out += text;
        separator = ",\n";
    }
    // No entries gives "\"entries\": {}" and the closing brace. Otherwise the inner brace closes
    // on its own line indented two spaces.
    out += entries.empty() ? "}\n}" : "\n  }\n}";
    return out;
}

std::string cache_file_json(const CacheFile& file)
{
    CacheEntryTexts texts;
    // This formats every entry again. The text-map overload lets a caller keep unchanged texts and
    // reformat only what changed.
    for (const auto& [path, entry] : file.entries) texts.emplace(path, cache_entry_json(path, entry));
    return cache_file_json(file.version, texts);
}

} // namespace qrn
