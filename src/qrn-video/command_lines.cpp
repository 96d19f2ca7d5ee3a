#include "qrn-video/command_lines.hpp"

#include "qrn-config/config_validate.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qrn {

namespace {

// How the scaler reads the material's pixels.
std::string input_color_options(const CutMaterial& material)
{
    const auto options = [](std::string_view matrix, std::string_view range) {
        return fmt::format(":in_color_matrix={}:in_range={}", matrix, range);
    };
    switch (material.kind) {
    case MaterialKind::png: return {};
    case MaterialKind::jpeg: return options("bt601", "pc");
    case MaterialKind::video: {
        const ColorParams color = material.color.value_or(ColorParams{"bt709", "tv"});
        return options(color.matrix, color.range);
    }
    }
    return {};
}

std::string fit_chain(const CutMaterial& material, const EncodeSettings& s)
{
    const std::string in = input_color_options(material);
    if (s.fit == Fit::cover)
        return fmt::format("scale={}:{}:force_original_aspect_ratio=increase{}:out_color_matrix=bt709:out_range=tv,"
                           "crop={}:{}",
                           s.width, s.height, in, s.width, s.height);
    return fmt::format("scale={}:{}:force_original_aspect_ratio=decrease{}:out_color_matrix=bt709:out_range=tv,"
                       "pad={}:{}:(ow-iw)/2:(oh-ih)/2:color=0x{:02X}{:02X}{:02X}",
                       s.width, s.height, in, s.width, s.height, s.red, s.green, s.blue);
}

bool holds_last_frame(const CutMaterial& material) { return material.kind == MaterialKind::video && !material.looped; }

} // namespace

EncodeSettings make_encode_settings(const RenderConfig& render, std::uint32_t hardware_threads)
{
    EncodeSettings s;
    s.preset = render.preset;
    s.width = render.width;
    s.height = render.height;
    s.fps = render.fps;
    s.crf = render.crf;
    s.threads = std::max<std::uint32_t>(hardware_threads / std::max<std::uint32_t>(render.jobs, 1), 1);
    s.fit = render.fit;
    if (const auto rgb = parse_hex_color(render.background)) {
        s.red = rgb->red;
        s.green = rgb->green;
        s.blue = rgb->blue;
    }
    return s;
}

std::string build_filter_graph(const CutMaterial& material, std::int64_t frames, const EncodeSettings& settings)
{
    // A still is decoded, scaled and converted once and its one frame
    // repeated at the output rate, instead of all three for every frame.
    const std::string background =
        material.kind == MaterialKind::video
            ? fmt::format("setpts=PTS-STARTPTS,fps={},{},setsar=1,format=yuv420p{}", settings.fps,
                          fit_chain(material, settings), holds_last_frame(material) ? ",tpad=stop_mode=clone:stop=-1" : "")
            : fmt::format("{},setsar=1,format=yuv420p,loop=loop=-1:size=1,settb=1/{},setpts=N", fit_chain(material, settings),
                          settings.fps);
    return fmt::format("[0:v]{},trim=end_frame={},setpts=PTS-STARTPTS[bg];"
                       "[1:v]setpts=PTS-STARTPTS,format=rgba,scale=out_color_matrix=bt709:out_range=tv,"
                       "format=yuva420p[o];"
                       "[bg][o]overlay=x=0:y=0:format=yuv420:alpha=straight:eof_action=repeat:repeatlast=1:"
                       "shortest=0,format=yuv420p[v]",
                       background, frames);
}

std::vector<std::string> encode_cut_args(const CutMaterial& material, std::string_view overlay_list,
                                         std::int64_t frames, std::string_view output,
                                         const EncodeSettings& settings)
{
    // The frames written so far go to standard output, for the watch that
    // stops an encode that no longer moves on.
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-n", "-progress", "pipe:1"};
    if (material.kind == MaterialKind::video && material.looped) args.insert(args.end(), {"-stream_loop", "-1"});
    const std::string timescale = fmt::to_string(settings.fps * 1000u);
    args.insert(args.end(), {
        "-f", material.demuxer, "-protocol_whitelist", "file", "-i", material.path,
        "-f", "concat", "-safe", "0", "-protocol_whitelist", "file", "-i", std::string(overlay_list),
        "-filter_complex", build_filter_graph(material, frames, settings),
        "-map", "[v]", "-an", "-frames:v", fmt::to_string(frames),
        // The rate is named again for the output: setpts leaves the graph's
        // rate unknown, and ffmpeg would then encode at 25 frames a second.
        "-fps_mode", "cfr", "-r", fmt::to_string(settings.fps), "-threads", fmt::to_string(settings.threads),
        "-c:v", "libx264", "-preset", settings.preset,
        "-crf", fmt::to_string(settings.crf),
        // x264 is told the matrix and the chroma siting itself: ffmpeg takes
        // them from the frames, which differ by material (a video's matrix
        // unspecified, a JPEG's chroma centred), and cuts whose headers
        // differ cannot be joined by copying.
        "-profile:v", "high", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
        "-color_trc", "bt709", "-color_range", "tv", "-x264-params", "colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=0",
        "-video_track_timescale", timescale, "-movie_timescale", timescale,
        std::string(output),
    });
    return args;
}

std::vector<std::string> concat_copy_args(std::string_view list, std::string_view output)
{
    return {"-nostdin", "-hide_banner", "-n",  "-f",     "concat", "-safe", "0", "-protocol_whitelist", "file",
            "-i",       std::string(list),  "-c:v", "copy", std::string(output)};
}

std::vector<std::string> mux_args(std::string_view video, std::string_view audio_path, std::string_view output,
                                  std::string_view audio_bitrate)
{
    return {"-nostdin", "-hide_banner", "-n",
            "-protocol_whitelist", "file", "-i", std::string(video),
            "-protocol_whitelist", "file", "-i", std::string(audio_path),
            "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-profile:a", "aac_low",
            "-b:a", std::string(audio_bitrate),
            "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
            std::string(output)};
}

} // namespace qrn
