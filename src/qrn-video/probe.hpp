#pragma once
// ffprobe's JSON description of a media file, read strictly: the streams and
// the fields of each stream that the checks look at, nothing else.

#include "qrn-base/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrn {

// One stream; a field is absent when its key is missing or null. Counts and
// rates that ffprobe writes as strings stay text.
struct Stream {
    std::optional<std::string> codec_type;
    std::optional<std::string> codec_name;
    std::optional<std::string> codec_tag_string;
    std::optional<std::string> profile;
    std::optional<std::int64_t> level;
    std::optional<std::string> pix_fmt;
    std::optional<std::string> field_order;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> sample_aspect_ratio;
    std::optional<std::string> color_range;
    std::optional<std::string> color_space;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
    std::optional<std::string> time_base;
    std::optional<std::string> r_frame_rate;
    std::optional<std::int64_t> start_pts;
    std::optional<std::int64_t> duration_ts;
    std::optional<std::string> nb_read_frames;
    std::optional<std::string> extradata_hash;
    std::optional<std::string> sample_rate;
    std::optional<std::uint32_t> channels;

    friend bool operator==(const Stream&, const Stream&) = default;
};

struct Probe {
    Probe() = default;
    Probe(std::vector<Stream> streams_, std::optional<std::string> format_name_ = std::nullopt)
        : streams(std::move(streams_)), format_name(std::move(format_name_))
    {
    }

    std::vector<Stream> streams;
    // The container's name from the "format" section, when it was asked
    // for ("mov,mp4,m4a,3gp,3g2,mj2", "png_pipe").
    std::optional<std::string> format_name;

    friend bool operator==(const Probe&, const Probe&) = default;
};

// How many threads ffprobe's decoder may use; the frames it counts are the
// same either way.
enum class DecoderThreads { one, every_core };

// The arguments that describe a file the render made, decoding every frame
// to count it and hashing the codec set-up data. One thread costs the least
// work, for probes that run beside the encodes; every core ends soonest,
// for a probe that the run waits for. (A material is described with
// material_probe_args.)
std::vector<std::string> ffprobe_args_with_hash(std::string_view path, DecoderThreads threads = DecoderThreads::one);

// The strict reading: one JSON object, then only white space. "streams" or
// "format" given twice, "streams" null, and a known field of the wrong JSON
// type, out of range, or given twice in one object make it unreadable;
// other keys are skipped whatever they hold. The error names the fault and
// its place.
Result<Probe> parse_probe_json(std::string_view text);
// parse_probe_json with its error as "ffprobe の出力を読めません: {}" (Format).
Result<Probe> parse_probe(std::string_view output);

// The streams whose codec_type is exactly "video" (or "audio"), in order.
std::vector<const Stream*> video_streams(const std::vector<Stream>& streams);
std::vector<const Stream*> audio_streams(const std::vector<Stream>& streams);

} // namespace qrn
