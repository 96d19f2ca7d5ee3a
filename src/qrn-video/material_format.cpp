#include "qrn-video/material_format.hpp"

namespace qrn {

namespace {

// ffprobe names a reader by all the names it answers to; the first one is
// the name to give it.
constexpr std::string_view MOV_FAMILY = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr std::string_view MATROSKA_FAMILY = "matroska,webm";

// The readers of one image; a name holding "%d" means nothing to them.
std::string_view still_demuxer(MaterialKind kind) { return kind == MaterialKind::jpeg ? "jpeg_pipe" : "png_pipe"; }

} // namespace

std::vector<std::string> material_probe_args(std::string_view path, MaterialKind kind)
{
    std::vector<std::string> args{"-v", "error", "-protocol_whitelist", "file"};
    if (kind == MaterialKind::video)
        args.insert(args.end(), {"-format_whitelist", "mov,matroska"});
    else
        args.insert(args.end(), {"-f", std::string(still_demuxer(kind))});
    args.insert(args.end(), {"-show_streams", "-show_entries", "format=format_name", "-of", "json", std::string(path)});
    return args;
}

std::optional<std::string> material_demuxer(MaterialKind kind, std::string_view format_name)
{
    if (kind != MaterialKind::video) {
        if (format_name != still_demuxer(kind)) return std::nullopt;
        return std::string(format_name);
    }
    if (format_name == MOV_FAMILY) return "mov";
    if (format_name == MATROSKA_FAMILY) return "matroska";
    return std::nullopt;
}

} // namespace qrn
