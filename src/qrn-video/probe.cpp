/*
 * Reads ffprobe's JSON output into a Probe: its streams and the container's format name.
 * read_probe walks the top-level object and keeps only "streams" and "format". read_stream fills
 * each Stream through a table that maps JSON keys to member pointers. Unknown keys are skipped, a
 * known key seen twice is refused, and null leaves a field unset. Every refusal carries the byte
 * offset of the value or key at fault, and parse_probe_json turns that offset into a line and
 * column only at the top.
 */
#include "qrn-video/probe.hpp"

#include "qrn-base/json_reader.hpp"
#include "qrn-base/json_typed.hpp"

#include <array>
#include <bitset>
#include <variant>

#include <fmt/format.h>

namespace qrn {

namespace {

using TextField = std::optional<std::string> Stream::*;
using SignedField = std::optional<std::int64_t> Stream::*;
using CountField = std::optional<std::uint32_t> Stream::*;

// The variant's alternative, the member pointer's type, decides how the value is read: as text, as
// a signed 64-bit integer or as an unsigned 32-bit count.
struct FieldSpec {
    std::string_view key;
    std::variant<TextField, SignedField, CountField> field;
};

// An entry's position in this table is its bit in read_stream's `seen` set, so the array size must
// match the number of entries.
constexpr std::array<FieldSpec, 22> stream_fields{{
    {"codec_type", &Stream::codec_type},
    {"codec_name", &Stream::codec_name},
    {"codec_tag_string", &Stream::codec_tag_string},
    {"profile", &Stream::profile},
    {"level", &Stream::level},
    {"pix_fmt", &Stream::pix_fmt},
    {"field_order", &Stream::field_order},
    {"width", &Stream::width},
    {"height", &Stream::height},
    {"sample_aspect_ratio", &Stream::sample_aspect_ratio},
    {"color_range", &Stream::color_range},
    {"color_space", &Stream::color_space},
    {"color_transfer", &Stream::color_transfer},
    {"color_primaries", &Stream::color_primaries},
    {"time_base", &Stream::time_base},
    {"r_frame_rate", &Stream::r_frame_rate},
    {"start_pts", &Stream::start_pts},
    {"duration_ts", &Stream::duration_ts},
    {"nb_read_frames", &Stream::nb_read_frames},
    {"extradata_hash", &Stream::extradata_hash},
    {"sample_rate", &Stream::sample_rate},
    {"channels", &Stream::channels},
}};

// A refusal and the value it is about, whose place the message names.
struct Fault {
    std::string message;
    // A byte offset into the parsed text; parse_probe_json converts it into a line and column.
    std::size_t offset;
};

std::expected<void, std::string> read_field(Stream& stream, const FieldSpec& spec, const json::Value& value)
{
    // Null counts as absent, so the member keeps its empty optional.
    if (value.is_null()) return {};
    return std::visit(
        [&](auto member) -> std::expected<void, std::string> {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextField>) {
                auto text = json::read_string(value);
                if (!text) return std::unexpected(text.error());
                stream.*member = std::move(*text);
            } else if constexpr (std::is_same_v<Member, SignedField>) {
                // A value the integer reader refuses, for example one outside the member's range,
                // fails with that reader's message.
                auto number = json::read_integer<std::int64_t>(value, "i64");
                if (!number) return std::unexpected(number.error());
                stream.*member = *number;
            } else {
                auto number = json::read_integer<std::uint32_t>(value, "u32");
                if (!number) return std::unexpected(number.error());
                stream.*member = *number;
            }
            return {};
        },
        spec.field);
}

std::expected<Stream, Fault> read_stream(const json::Value& value)
{
    if (value.kind() != json::Kind::Object) return std::unexpected(Fault{json::invalid_type(value, "struct Stream"), value.offset()});
    Stream stream;
    std::bitset<stream_fields.size()> seen;
    for (const json::Member& member : value.members()) {
        // Each member is matched by a linear search of the table, and a key not in the table is
        // simply passed over.
        for (std::size_t i = 0; i < stream_fields.size(); ++i) {
            if (stream_fields[i].key != member.key) continue;
            // A duplicate is reported at the offset of its key; a bad value is reported at the
            // offset of the value.
            if (seen[i]) return std::unexpected(Fault{fmt::format("duplicate field `{}`", member.key), member.key_offset});
            seen[i] = true;
            if (auto read = read_field(stream, stream_fields[i], member.value); !read)
                return std::unexpected(Fault{read.error(), member.value.offset()});
            break;
        }
    }
    return stream;
}

std::expected<std::vector<Stream>, Fault> read_streams(const json::Value& value)
{
    if (value.kind() != json::Kind::Array)
        return std::unexpected(Fault{json::invalid_type(value, "a sequence"), value.offset()});
    std::vector<Stream> streams;
    for (const json::Value& item : value.items()) {
        auto stream = read_stream(item);
        // The first stream that cannot be read ends the whole read.
        if (!stream) return std::unexpected(stream.error());
        streams.push_back(std::move(*stream));
    }
    return streams;
}

// The container's name; the section's other keys are skipped.
std::expected<std::optional<std::string>, Fault> read_format_name(const json::Value& value)
{
    // A null format section gives no name, the same as a missing section.
    if (value.is_null()) return std::nullopt;
    if (value.kind() != json::Kind::Object)
        return std::unexpected(Fault{json::invalid_type(value, "struct Format"), value.offset()});
    std::optional<std::string> name;
    bool seen = false;
    for (const json::Member& member : value.members()) {
        if (member.key != "format_name") continue;
        if (seen) return std::unexpected(Fault{"duplicate field `format_name`", member.key_offset});
        seen = true;
        // A null format_name still counts as seen, so a later format_name key is refused as a
        // duplicate.
        if (member.value.is_null()) continue;
        auto text = json::read_string(member.value);
        if (!text) return std::unexpected(Fault{text.error(), member.value.offset()});
        name = std::move(*text);
    }
    return name;
}

std::expected<Probe, Fault> read_probe(const json::Value& root)
{
    if (root.kind() != json::Kind::Object) return std::unexpected(Fault{json::invalid_type(root, "struct Probe"), root.offset()});
    Probe probe;
    bool seen_streams = false;
    bool seen_format = false;
    for (const json::Member& member : root.members()) {
        const bool streams = member.key == "streams";
        if (!streams && member.key != "format") continue;
        // `seen` refers to the flag of whichever of the two keys this member is, so one duplicate
        // check serves both.
        bool& seen = streams ? seen_streams : seen_format;
        if (seen) return std::unexpected(Fault{fmt::format("duplicate field `{}`", member.key), member.key_offset});
        seen = true;
        if (streams) {
            auto read = read_streams(member.value);
            if (!read) return std::unexpected(read.error());
            probe.streams = std::move(*read);
        } else {
            auto read = read_format_name(member.value);
            if (!read) return std::unexpected(read.error());
            probe.format_name = std::move(*read);
        }
    }
    return probe;
}

std::vector<const Stream*> streams_of_type(const std::vector<Stream>& streams, std::string_view type)
{
    std::vector<const Stream*> found;
    // Comparing the optional with a string is false when codec_type is absent, so such streams are
    // never returned. The pointers point into `streams` and stay valid only while that vector is
    // unchanged.
    for (const Stream& s : streams)
        if (s.codec_type == type) found.push_back(&s);
    return found;
}

} // namespace

std::vector<std::string> ffprobe_args_with_hash(std::string_view path, DecoderThreads threads)
{
    std::vector<std::string> args{"-v", "error"};
    // "-threads 0" is added only for every_core; otherwise ffprobe chooses its own thread count.
    if (threads == DecoderThreads::every_core) args.insert(args.end(), {"-threads", "0"});
    // -count_frames makes ffprobe fill nb_read_frames, and -show_data_hash sha256 makes it fill
    // extradata_hash.
    args.insert(args.end(), {"-protocol_whitelist", "file", "-count_frames", "-show_streams", "-show_data_hash",
                             "sha256", "-of", "json", std::string(path)});
    return args;
}

Result<Probe> parse_probe_json(std::string_view text)
{
    auto root = json::parse(text);
    if (!root) return fail(std::move(root.error()));
    auto probe = read_probe(*root);
    if (!probe) {
        const json::TextPosition at = json::position_at(text, probe.error().offset);
        return fail(ErrorKind::Format,
                    fmt::format("{} at line {} column {}", probe.error().message, at.line, at.column));
    }
    return std::move(*probe);
}

Result<Probe> parse_probe(std::string_view output)
{
    auto probe = parse_probe_json(output);
    // Every failure here, a JSON syntax error included, comes back with the Format kind and the
    // Japanese prefix.
    if (!probe) return fail(ErrorKind::Format, fmt::format("ffprobe の出力を読めません: {}", probe.error().to_string()));
    return probe;
}

std::vector<const Stream*> video_streams(const std::vector<Stream>& streams) { return streams_of_type(streams, "video"); }

std::vector<const Stream*> audio_streams(const std::vector<Stream>& streams) { return streams_of_type(streams, "audio"); }

} // namespace qrn
