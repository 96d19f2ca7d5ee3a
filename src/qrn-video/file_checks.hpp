#pragma once
// Checks of the files ffmpeg wrote, against what was asked of it, and the
// colour reading of a video material. Each returns its findings (empty when
// the file passed) or a refusal, and leaves reporting to its caller.

#include "qrn-video/probe.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// How an optional field is shown in a finding: absent, present(1920) or
// present("h264") with \" \\ \t \r \n \0 and other control characters
// escaped.
std::string diagnostic_form(const std::optional<std::string>& value);
std::string diagnostic_form(const std::optional<std::int64_t>& value);
std::string diagnostic_form(const std::optional<std::uint32_t>& value);

// One encoded cut: a single video stream of exactly `frames` frames of 1000
// ticks each at a time base of 1/(fps × 1000), starting at 0.
std::vector<std::string> verify_cut(const Probe& probe, std::uint64_t frames, std::uint32_t fps);

struct CutRecord {
    std::string name; // the cut file's name
    Probe probe;
};

// Whether the cuts can be joined by copying their streams: the first video
// stream of every cut against the first cut's.
std::vector<std::string> verify_cuts_consistent(std::span<const CutRecord> cuts);

// The muxed result: H.264 of the configured size, rate and frame count, and
// AAC LC at 48 kHz in two channels.
std::vector<std::string> verify_output(const Probe& probe, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                       std::int64_t frames);

// How the scaler reads a material's pixels.
struct ColorParams {
    std::string matrix; // "bt709" or "bt601"
    std::string range;  // "tv" or "pc"

    friend bool operator==(const ColorParams&, const ColorParams&) = default;
};

// The colour parameters of a video material's stream, or the refusal of
// colours the encode cannot convert.
std::expected<ColorParams, std::string> material_color_params(const Stream& stream);

} // namespace qrn
