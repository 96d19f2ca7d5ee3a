/*
 * Reads, writes and loads synth.json and digests a line's voice settings. Reading parses the JSON,
 * then walks it with known_members, which demands every known key exactly once and skips other
 * members. A refusal carries a byte offset that read_synth_record turns into a line and column.
 * Writing emits `version` then `entries` in map order, with each entry's fields in a fixed order.
 * Loading reads the file size-capped without following links and checks UTF-8 before parsing.
 */
#include "qrn-build/synth_record.hpp"

#include "platform/io_result.hpp"
#include "platform/user_file.hpp"
#include "platform/fs.hpp"
#include "qrn-base/json_typed.hpp"
#include "qrn-base/json_writer.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/read_bounded.hpp"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <type_traits>
#include <variant>

namespace qrn {

namespace {

namespace fs = std::filesystem;

// Far beyond any record of a real script, small enough to read whole.
constexpr std::uint64_t MAX_SYNTH_RECORD_BYTES = 256ull << 20;

// What refused the text, and where.
struct Refusal {
    std::string message;
    // A byte offset into the parsed text, converted by read_synth_record with json::position_at.
    std::size_t offset = 0;
};
template <class T>
using Read = std::expected<T, Refusal>;

std::unexpected<Refusal> refuse(std::string message, std::size_t offset)
{
    return std::unexpected(Refusal{std::move(message), offset});
}

Read<std::string> read_text(const json::Value& value)
{
    auto text = json::read_string(value);
    // A value that is not a string is refused at its own offset.
    if (!text) return refuse(std::move(text.error()), value.offset());
    return std::move(*text);
}

// The members of `object` that the record knows, each at most once, and the
// first of them that is missing.
template <std::size_t N>
Read<std::array<const json::Value*, N>> known_members(const json::Value& object, std::string_view name,
                                                      const std::array<std::string_view, N>& keys)
{
    if (object.kind() != json::Kind::Object)
        return refuse(json::invalid_type(object, "struct " + std::string(name)), object.offset());
    // All slots start null; a non-null slot means the key was already seen.
    std::array<const json::Value*, N> found{};
    for (const json::Member& member : object.members())
        for (std::size_t i = 0; i < N; ++i) {
            if (keys[i] != member.key) continue;
            // A repeated key is refused at the offset of its second occurrence; members with
            // unknown keys match no slot and are skipped.
            if (found[i]) return refuse("duplicate field `" + member.key + "`", member.key_offset);
            found[i] = &member.value;
        }
    // Every key here is required; the first missing one in table order is reported, at the
    // object's offset.
    for (std::size_t i = 0; i < N; ++i)
        if (!found[i]) return refuse(json::missing_field(keys[i]), object.offset());
    return found;
}

// The order of ENTRY_KEYS fixes the order of `texts` in read_entry, which must match SynthEntry's
// fields: engine, text, params_hash, file_sha256.
constexpr std::array<std::string_view, 4> ENTRY_KEYS{"engine", "text", "params_hash", "file_sha256"};
constexpr std::array<std::string_view, 2> RECORD_KEYS{"version", "entries"};

Read<SynthEntry> read_entry(const json::Value& value)
{
    auto members = known_members(value, "Entry", ENTRY_KEYS);
    if (!members) return std::unexpected(std::move(members.error()));
    // All four entry fields must be strings; the first that is not stops the read.
    std::array<std::string, 4> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto text = read_text(*(*members)[i]);
        if (!text) return std::unexpected(std::move(text.error()));
        texts[i] = std::move(*text);
    }
    return SynthEntry{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3])};
}

Read<SynthRecord> read_record(const json::Value& root)
{
    auto members = known_members(root, "SynthRecord", RECORD_KEYS);
    if (!members) return std::unexpected(std::move(members.error()));
    const json::Value& version = *(*members)[0];
    const json::Value& entries = *(*members)[1];

    SynthRecord record;
    // `version` must be an integer that fits in an unsigned 32-bit value; any such value is
    // accepted.
    auto number = json::read_integer<std::uint32_t>(version, "u32");
    if (!number) return refuse(std::move(number.error()), version.offset());
    record.version = *number;
    if (entries.kind() != json::Kind::Object) return refuse(json::invalid_type(entries, "a map"), entries.offset());
    for (const json::Member& member : entries.members()) {
        auto entry = read_entry(member.value);
        if (!entry) return std::unexpected(std::move(entry.error()));
        // emplace returns false for a key already present, so a line ID given twice in `entries`
        // is refused at its second key.
        if (!record.entries.emplace(member.key, std::move(*entry)).second)
            return refuse("duplicate entry `" + member.key + "`", member.key_offset);
    }
    return record;
}

void write_param(json::Writer& out, const ParamValue& value)
{
    std::visit(
        [&out](const auto& v) {
            // A double is written as a JSON number; any other alternative of ParamValue is written
            // as a string.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>) out.number(v);
            else out.string(v);
        },
        value);
}

} // namespace

std::expected<SynthRecord, std::string> read_synth_record(std::string_view text)
{
    const auto root = json::parse(text);
    // A parse error is returned as the parser's own text; only refusals from read_record get the
    // line and column added.
    if (!root) return std::unexpected(root.error().to_string());
    auto record = read_record(*root);
    if (!record) {
        const json::TextPosition at = json::position_at(text, record.error().offset);
        return std::unexpected(fmt::format("{} at line {} column {}", record.error().message, at.line, at.column));
    }
    return std::move(*record);
}

std::string synth_record_json(const SynthRecord& record)
{
    json::Writer out;
    out.begin_object();
    out.key("version");
    out.unsigned_integer(record.version);
    out.key("entries");
    out.begin_object();
    // std::map iterates its keys in byte order, so equal records always give the same text.
    for (const auto& [id, entry] : record.entries) {
        out.key(id);
        out.begin_object();
        out.key("engine");
        out.string(entry.engine);
        out.key("text");
        out.string(entry.text);
        out.key("params_hash");
        out.string(entry.params_hash);
        out.key("file_sha256");
        out.string(entry.file_sha256);
        out.end_object();
    }
    out.end_object();
    out.end_object();
    return out.take();
}

Result<SynthRecord> load_synth_record(const fs::path& voice_folder)
{
    const fs::path path = voice_folder / SYNTH_RECORD_NAME;
    // A missing file is not an error: the build starts from an empty record, so no synthesised
    // line finds an entry.
    if (!platform::entry_exists(path)) return SynthRecord{};
    const std::string shown = path_to_utf8(path);
    // Links are not followed here, unlike the planner's read of a target, and the record is capped
    // at 256 MiB.
    auto bytes = read_regular_file(path, MAX_SYNTH_RECORD_BYTES, false);
    // Invalid UTF-8 is folded into the read error so it gets the "cannot read" message rather than
    // the format one.
    if (bytes && !is_valid_utf8(*bytes)) bytes = std::unexpected(make_error_code(platform::PlatformErrc::not_utf8));
    if (!bytes) return fail(Error::from_io(bytes.error()).context(fmt::format("{} を読めません", shown)));
    auto record = read_synth_record(*bytes);
    // The reader's message, with its position, is kept under a context naming the file.
    if (!record)
        return fail(Error(ErrorKind::Format, std::move(record.error())).context(fmt::format("{} の形式が正しくありません", shown)));
    return std::move(*record);
}

Result<void> save_synth_record(const SynthRecord& record, const fs::path& voice_folder)
{
    // A link in its place is replaced: a record that could never be saved
    // would have every build synthesise every line again.
    if (auto written = platform::write_atomic_over_link(voice_folder / SYNTH_RECORD_NAME, synth_record_json(record));
        !written)
        return fail(Error::from_io(written.error()));
    return {};
}

// Keys are written in alphabetical order and params in their map's order, so an unchanged spec
// always gives the same hash; a change of engine alone is caught by the planner's comparison of
// the entry's engine.
std::string compute_params_hash(const SynthSpec& spec)
{
    json::Writer out;
    out.begin_object();
    out.key("language");
    out.string(spec.language);
    out.key("params");
    out.begin_object();
    for (const auto& [name, value] : spec.params) {
        out.key(name);
        write_param(out, value);
    }
    out.end_object();
    out.key("speaker_name");
    out.string(spec.speaker_name);
    out.key("style");
    out.string(spec.style);
    out.end_object();
    return sha256_hex(out.take());
}

} // namespace qrn
