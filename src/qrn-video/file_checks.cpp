/*
 * Compares what the probe reported of a file against what the render asked for, and turns
 * mismatches into readable findings. Optional probe fields go through the diagnostic forms, so
 * absent and present values read alike in every message. Cut checks look at one file alone; the
 * join check measures every later cut against the first cut's video stream over a fixed table of
 * member pointers; the output check looks at the muxed file; the colour reading maps a material's
 * tags to the scaler's matrix and range or refuses them.
 */
#include "qrn-video/file_checks.hpp"

#include "qrn-base/text.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

namespace qrn {

namespace {

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        // Bytes that are not valid UTF-8 are written one at a time as \xNN, so a broken name still
        // prints; a lone 0xFF byte becomes \xff.
        const auto cp = decode_utf8(text, pos);
        if (!cp) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        const char32_t c = cp->value;
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == 0) out += "\\0";
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(text.substr(pos, cp->length));
        pos += cp->length;
    }
    return out + "\"";
}

template <class T>
std::string number_form(const std::optional<T>& value)
{
    return value ? fmt::format("present({})", *value) : std::string("absent");
}

bool equals_text(const std::optional<std::string>& value, std::string_view expected)
{
    return value && *value == expected;
}

using TextField = std::optional<std::string> Stream::*;
using SignedField = std::optional<std::int64_t> Stream::*;
using CountField = std::optional<std::uint32_t> Stream::*;

// The properties that must agree for a stream-copy join, in reporting order.
struct Property {
    std::variant<TextField, SignedField, CountField> field;
    std::string_view label;
};

// A new property needs a member pointer of one of the three variant types; the order here is the
// order its findings are reported in.
const std::array<Property, 16> joined_properties{{
    {&Stream::codec_name, "codec"},
    {&Stream::codec_tag_string, "codec tag"},
    {&Stream::profile, "profile"},
    {&Stream::level, "level"},
    {&Stream::pix_fmt, "pix_fmt"},
    {&Stream::field_order, "field order"},
    {&Stream::width, "幅"},
    {&Stream::height, "高さ"},
    {&Stream::sample_aspect_ratio, "SAR"},
    {&Stream::color_range, "color_range"},
    {&Stream::color_space, "color_space"},
    {&Stream::color_transfer, "color_transfer"},
    {&Stream::color_primaries, "color_primaries"},
    {&Stream::time_base, "time base"},
    {&Stream::r_frame_rate, "フレームレート"},
    {&Stream::extradata_hash, "extradata"},
}};

// The property's two diagnostic forms when the streams differ in it.
std::optional<std::pair<std::string, std::string>> difference(const Property& property, const Stream& stream,
                                                              const Stream& reference)
{
    return std::visit(
        [&](auto member) -> std::optional<std::pair<std::string, std::string>> {
            // Optionals compare as a whole: both absent counts as agreeing, absent against present
            // as differing.
            if (stream.*member == reference.*member) return std::nullopt;
            return std::pair{diagnostic_form(stream.*member), diagnostic_form(reference.*member)};
        },
        property.field);
}

// A tag the material may carry: absent or empty or one of these.
bool unset_or(const std::optional<std::string>& tag, std::initializer_list<std::string_view> accepted)
{
    if (!tag || tag->empty()) return true;
    for (std::string_view a : accepted)
        if (*tag == a) return true;
    return false;
}

} // namespace

std::string diagnostic_form(const std::optional<std::string>& value)
{
    return value ? "present(" + quoted(*value) + ")" : std::string("absent");
}

std::string diagnostic_form(const std::optional<std::int64_t>& value) { return number_form(value); }

std::string diagnostic_form(const std::optional<std::uint32_t>& value) { return number_form(value); }

std::vector<std::string> verify_cut(const Probe& probe, std::uint64_t frames, std::uint32_t fps)
{
    const auto videos = video_streams(probe.streams);
    // Any extra stream, audio included, fails the cut outright and skips the other checks, so they
    // never describe the wrong stream.
    if (probe.streams.size() != 1 || videos.size() != 1)
        return {fmt::format("カットは映像 1 本だけのはずですが、ストリームが {} 本あります", probe.streams.size())};
    const Stream& s = *videos.front();
    std::vector<std::string> findings;
    // Example: fps 30 expects the time base "1/30000".
    const std::string time_base = fmt::format("1/{}", std::uint64_t{fps} * 1000);
    if (!equals_text(s.time_base, time_base))
        findings.push_back(fmt::format("time base が {} ではありません: {}", time_base, diagnostic_form(s.time_base)));
    // An absent start_pts also differs from 0 and is reported.
    if (s.start_pts != 0) findings.push_back(fmt::format("start_pts が 0 ではありません: {}", diagnostic_form(s.start_pts)));
    // The product is taken in 128 bits so a huge frame count cannot wrap; a negative duration_ts
    // is reported before any cast.
    const unsigned __int128 ticks = static_cast<unsigned __int128>(frames) * 1000;
    if (!s.duration_ts || *s.duration_ts < 0 || static_cast<unsigned __int128>(*s.duration_ts) != ticks)
        findings.push_back(fmt::format("duration_ts が {} ではありません: {}", ticks, diagnostic_form(s.duration_ts)));
    // Compared as text because the probe holds nb_read_frames as a string.
    if (!equals_text(s.nb_read_frames, fmt::to_string(frames)))
        findings.push_back(fmt::format("フレーム数が {} ではありません: {}", frames, diagnostic_form(s.nb_read_frames)));
    return findings;
}

std::vector<std::string> verify_cuts_consistent(std::span<const CutRecord> cuts)
{
    if (cuts.empty()) return {};
    const auto missing = [](const CutRecord& cut) { return fmt::format("{}: 映像ストリームがありません", cut.name); };
    const auto first_videos = video_streams(cuts.front().probe.streams);
    // Without a reference stream nothing else can be compared, so only this one finding is
    // returned.
    if (first_videos.empty()) return {missing(cuts.front())};
    const Stream& reference = *first_videos.front();
    std::vector<std::string> findings;
    // A later cut without video is reported and skipped; the rest are still checked against the
    // first.
    for (const CutRecord& cut : cuts.subspan(1)) {
        const auto videos = video_streams(cut.probe.streams);
        if (videos.empty()) {
            findings.push_back(missing(cut));
            continue;
        }
        for (const Property& property : joined_properties) {
            if (auto diff = difference(property, *videos.front(), reference))
                findings.push_back(fmt::format("{}: {} が {} と一致しません({} と {})", cut.name, property.label,
                                               cuts.front().name, diff->first, diff->second));
        }
    }
    return findings;
}

std::vector<std::string> verify_output(const Probe& probe, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                       std::int64_t frames)
{
    const auto videos = video_streams(probe.streams);
    const auto audios = audio_streams(probe.streams);
    // A wrong stream layout is a single finding, and the codec, size and audio checks are skipped.
    if (probe.streams.size() != 2 || videos.size() != 1 || audios.size() != 1)
        return {fmt::format("出力は映像 1 本と音声 1 本のはずですが、映像 {} 本・音声 {} 本・全 {} 本です", videos.size(),
                            audios.size(), probe.streams.size())};
    const Stream& v = *videos.front();
    const Stream& a = *audios.front();
    std::vector<std::string> findings;
    if (!equals_text(v.codec_name, "h264"))
        findings.push_back(fmt::format("映像が H.264 ではありません: {}", diagnostic_form(v.codec_name)));
    // An absent width or height never equals the configured size, so it is reported too.
    if (v.width != width || v.height != height)
        findings.push_back(fmt::format("映像の大きさが {}x{} ではありません: {}x{}", width, height, diagnostic_form(v.width),
                                       diagnostic_form(v.height)));
    // Example: fps 30 must appear as r_frame_rate "30/1" exactly; "60/2" would be a finding.
    const std::string rate = fmt::format("{}/1", fps);
    if (!equals_text(v.r_frame_rate, rate))
        findings.push_back(fmt::format("フレームレートが {} ではありません: {}", rate, diagnostic_form(v.r_frame_rate)));
    if (!equals_text(v.nb_read_frames, fmt::to_string(frames)))
        findings.push_back(fmt::format("コマ数が {} ではありません: {}", frames, diagnostic_form(v.nb_read_frames)));
    if (!equals_text(a.codec_name, "aac"))
        findings.push_back(fmt::format("音声が AAC ではありません: {}", diagnostic_form(a.codec_name)));
    if (!equals_text(a.profile, "LC"))
        findings.push_back(fmt::format("音声の profile が LC ではありません: {}", diagnostic_form(a.profile)));
    if (!equals_text(a.sample_rate, "48000"))
        findings.push_back(fmt::format("音声のサンプルレートが 48000 ではありません: {}", diagnostic_form(a.sample_rate)));
    if (a.channels != 2u) findings.push_back(fmt::format("音声が 2ch ではありません: {}", diagnostic_form(a.channels)));
    return findings;
}

std::expected<ColorParams, std::string> material_color_params(const Stream& stream)
{
    const auto plain = [](const std::optional<std::string>& tag) { return tag.value_or(""); };
    // Primaries and transfer are checked before the matrix and range, so the first unsupported tag
    // in that order is the one refused.
    if (!unset_or(stream.color_primaries, {"bt709", "unknown", "unspecified"}))
        return std::unexpected(
            fmt::format("素材の色の原色 {} には対応していません(bt709 のみ)", plain(stream.color_primaries)));
    if (!unset_or(stream.color_transfer, {"bt709", "unknown", "unspecified"}))
        return std::unexpected(fmt::format("素材の色の伝達関数 {} には対応していません(HDR などは不可。bt709 のみ)",
                                           plain(stream.color_transfer)));
    // Stays bt709 limited range when the tags say nothing.
    ColorParams params{"bt709", "tv"};
    // bt470bg and smpte170m both read as bt601; any other matrix beyond bt709 and the unknown tags
    // is refused.
    if (stream.color_space == "bt470bg" || stream.color_space == "smpte170m") params.matrix = "bt601";
    else if (!unset_or(stream.color_space, {"bt709", "unknown", "unspecified"}))
        return std::unexpected(fmt::format("素材の色の行列 {} には対応していません", plain(stream.color_space)));
    // Only "pc" switches to full range; "tv", empty or unknown tags stay on tv.
    if (stream.color_range == "pc") params.range = "pc";
    else if (!unset_or(stream.color_range, {"tv", "unknown", "unspecified"}))
        return std::unexpected(fmt::format("素材の色の範囲 {} には対応していません(tv か pc のみ)", plain(stream.color_range)));
    return params;
}

} // namespace qrn
