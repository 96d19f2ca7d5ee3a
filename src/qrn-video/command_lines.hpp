#pragma once
// The ffmpeg command lines of a render that produce video: one cut's encode
// (its background and overlay stills through one filter graph), the join of
// the cut files by stream copy, and the mux with the mix. Each is a list of
// arguments handed to ffmpeg one by one; every input is read behind
// "-protocol_whitelist file", the material by the reader its probe found,
// and ffmpeg never overwrites a file.

#include "qrn-base/render_style.hpp"
#include "qrn-config/config.hpp"
#include "qrn-video/cut_material.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// What every cut encode of one render shares.
struct EncodeSettings {
    std::string preset;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t crf = 0;
    std::uint32_t threads = 1; // ffmpeg threads of one encode
    Fit fit = Fit::contain;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const EncodeSettings&, const EncodeSettings&) = default;
};

// The settings of a render: the threads of the machine shared out among the
// parallel encodes (at least one each), the background black unless it
// parses.
EncodeSettings make_encode_settings(const RenderConfig& render, std::uint32_t hardware_threads);

std::string build_filter_graph(const CutMaterial& material, std::int64_t frames, const EncodeSettings& settings);

std::vector<std::string> encode_cut_args(const CutMaterial& material, std::string_view overlay_list,
                                         std::int64_t frames, std::string_view output,
                                         const EncodeSettings& settings);

std::vector<std::string> concat_copy_args(std::string_view list, std::string_view output);

std::vector<std::string> mux_args(std::string_view video, std::string_view audio_path, std::string_view output,
                                  std::string_view audio_bitrate);

} // namespace qrn
