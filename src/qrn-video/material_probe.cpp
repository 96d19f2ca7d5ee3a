/*
 * Probes the background file of each planned cut with ffprobe and turns what it reports into a
 * CutMaterial keyed by cut name. probe_materials picks the file: the matched one, else the default
 * image, else none with a warning. It resolves that file's path, runs ffprobe with the arguments
 * from material_format and hands the parsed probe to describe, which checks the container, the
 * video stream and the size. Hard errors return at once, while lesser problems are gathered and
 * reported together after the loop, so one run lists every such cut.
 */
#include "qrn-video/material_probe.hpp"

#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-video/material_format.hpp"
#include "qrn-video/tool_runner.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qrn {

namespace {

// Keeps the kind it is given, so a failed ffprobe run is reported with the tool runner's own kind
// under the cut and path prefix.
std::unexpected<Error> cannot_read(ErrorKind kind, const CutMaterial& material, std::string_view reason)
{
    return fail(kind, fmt::format("{}: 素材 {} を読めません: {}", material.cut, material.path, reason));
}

// What one probe of the cut's file gives: the file's reader and first video
// stream, an error that ends the probing, or a problem kept for the end.
struct Described {
    std::string demuxer;
    // Points into the Probe given to describe, so it is only valid while that Probe lives.
    const Stream* video = nullptr;
    std::optional<std::string> problem;
};

// The checks run in this order: a refused container is fatal before any stream is looked at, then
// a missing video stream is only a problem, then an unreadable size is fatal, then an oversize
// picture is only a problem. Problems still return success.
Result<Described> describe(const CutMaterial& material, const Probe& probe)
{
    const std::string format = probe.format_name.value_or("");
    const auto demuxer = material_demuxer(material.kind, format);
    // A missing format name is shown as "(不明)" in the message rather than as an empty name.
    if (!demuxer)
        return cannot_read(ErrorKind::Invalid, material,
                           fmt::format("形式 {} は素材に使えません(動画は MP4・MOV・Matroska・WebM、画像は PNG か JPEG "
                                       "の一枚にしてください)",
                                       format.empty() ? "(不明)" : format));
    Described described{*demuxer, nullptr, std::nullopt};
    const auto videos = video_streams(probe.streams);
    if (videos.empty()) {
        described.problem = fmt::format("{}: 素材 {} に映像のストリームがありません", material.cut, material.path);
        return described;
    }
    // Only the first video stream is checked and kept; any later video stream is ignored.
    described.video = videos.front();
    // A missing width or height reads as 0, so it falls into the unreadable-size error below.
    const std::uint32_t width = described.video->width.value_or(0);
    const std::uint32_t height = described.video->height.value_or(0);
    if (width == 0 || height == 0) return cannot_read(ErrorKind::Invalid, material, "映像の大きさを読み取れません");
    // For example, 10000×8000 passes the side limit, but its 80,000,000 pixels exceed the total,
    // and the message gives the limit as 6400 万画素.
    if (material_too_large(width, height))
        described.problem = fmt::format("{}: 素材 {} が大きすぎます({}×{} 画素。一辺 {} 画素、全体で {} 万画素まで)",
                                        material.cut, material.path, width, height, MATERIAL_MAX_SIDE,
                                        MATERIAL_MAX_PIXELS / 10'000);
    return described;
}

} // namespace

bool material_too_large(std::uint32_t width, std::uint32_t height)
{
    // The product is widened to 64 bits before multiplying. The limits are inclusive: 8000×8000 =
    // 64,000,000 is taken, while 8001×8000 is refused.
    return width > MATERIAL_MAX_SIDE || height > MATERIAL_MAX_SIDE ||
           std::uint64_t{width} * height > MATERIAL_MAX_PIXELS;
}

Result<std::map<std::string, CutMaterial>> probe_materials(const std::string& ffprobe,
                                                           const std::filesystem::path& script_folder,
                                                           std::span<const PlannedCut> cuts,
                                                           const std::map<std::string, MaterialFile>& matched,
                                                           const std::optional<DefaultImage>& default_image,
                                                           const std::filesystem::path& current_folder,
                                                           std::vector<std::string>& warnings)
{
    std::map<std::string, CutMaterial> materials;
    std::vector<std::string> problems;
    for (const PlannedCut& planned : cuts) {
        // The png kind is only a placeholder: each branch that goes on to probe overwrites it.
        CutMaterial material{planned.cut, {}, {}, MaterialKind::png, planned.looped, std::nullopt, std::nullopt, {}};
        if (const auto it = matched.find(planned.cut); it != matched.end()) {
            material.file = it->second.path;
            material.kind = it->second.kind;
        } else if (default_image) {
            warnings.push_back(fmt::format("{}: 素材がありません。default_image を代わりに使います", planned.cut));
            material.file = default_image->path;
            material.kind = default_image->kind;
        } else {
            warnings.push_back(fmt::format("{}: 素材なし", planned.cut));
            // A cut without any file is left out of the returned map and is not an error.
            continue;
        }
        // ffprobe runs in script_folder, so the file is first made absolute against
        // current_folder; a relative name would otherwise resolve in the wrong folder.
        material.path = path_to_utf8(canonical_path(material.file, current_folder));

        auto probe = run_tool_json(ffprobe, material_probe_args(material.path, material.kind), script_folder);
        if (!probe) return cannot_read(probe.error().kind(), material, probe.error().to_string());
        auto described = describe(material, *probe);
        if (!described) return fail(std::move(described.error()));
        // A problem skips this cut but keeps the loop going, so the problems of later cuts are
        // still found.
        if (described->problem) {
            problems.push_back(std::move(*described->problem));
            continue;
        }
        material.demuxer = std::move(described->demuxer);
        if (material.kind == MaterialKind::video) {
            auto color = material_color_params(*described->video);
            if (!color) {
                problems.push_back(fmt::format("{}: {}", planned.cut, color.error()));
                continue;
            }
            material.color = std::move(*color);
            // The stream is copied out because described->video points into `probe`, which ends
            // with this iteration.
            material.stream = *described->video;
        }
        // If a cut name repeats, the later entry replaces the earlier one.
        materials.insert_or_assign(planned.cut, std::move(material));
    }
    // Any collected problem discards every material found, even the good ones.
    if (!problems.empty()) {
        return fail(ErrorKind::Invalid, fmt::format("{}", fmt::join(problems, "\n")));
    }
    return materials;
}

} // namespace qrn
