#include "qrn-video/material_probe.hpp"

#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-video/tool_runner.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qrn {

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
        CutMaterial material{planned.cut, {}, {}, MaterialKind::png, planned.looped, std::nullopt, std::nullopt};
        if (const auto it = matched.find(planned.cut); it != matched.end()) {
            material.file = it->second.path;
            material.kind = it->second.kind;
        } else if (default_image) {
            warnings.push_back(fmt::format("{}: 素材がありません。default_image を代わりに使います", planned.cut));
            material.file = default_image->path;
            material.kind = default_image->kind;
        } else {
            warnings.push_back(fmt::format("{}: 素材なし", planned.cut));
            continue;
        }
        material.path = path_to_utf8(canonical_path(material.file, current_folder));

        auto probe = run_tool_json(ffprobe, ffprobe_args(material.path), script_folder);
        if (!probe)
            return fail(probe.error().kind(),
                        fmt::format("{}: 素材 {} を読めません: {}", planned.cut, material.path, probe.error().to_string()));
        const auto videos = video_streams(probe->streams);
        if (videos.empty()) {
            problems.push_back(fmt::format("{}: 素材 {} に映像のストリームがありません", planned.cut, material.path));
            continue;
        }
        if (material.kind == MaterialKind::video) {
            auto color = material_color_params(*videos.front());
            if (!color) {
                problems.push_back(fmt::format("{}: {}", planned.cut, color.error()));
                continue;
            }
            material.color = std::move(*color);
            material.stream = *videos.front();
        }
        materials.insert_or_assign(planned.cut, std::move(material));
    }
    if (!problems.empty()) {
        return fail(ErrorKind::Invalid, fmt::format("{}", fmt::join(problems, "\n")));
    }
    return materials;
}

} // namespace qrn
