#pragma once
// The background of every planned cut, described by ffprobe before anything
// is encoded: each must hold a video stream, and a video's colours must be
// ones the encode can convert.

#include "qrn-base/error.hpp"
#include "qrn-render/materials.hpp"
#include "qrn-video/cut_material.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// The largest material taken: every encode of a cut holds its picture,
// scaled, several times over.
inline constexpr std::uint32_t MATERIAL_MAX_SIDE = 16384;
inline constexpr std::uint64_t MATERIAL_MAX_PIXELS = 64'000'000;

// A side over MATERIAL_MAX_SIDE, or more than MATERIAL_MAX_PIXELS in all.
bool material_too_large(std::uint32_t width, std::uint32_t height);

// A cut that has frames, and whether its #visual asks for a loop.
struct PlannedCut {
    std::string cut;
    bool looped = false;
};

// render.default_image, resolved, with the kind its extension gives.
struct DefaultImage {
    std::filesystem::path path;
    MaterialKind kind = MaterialKind::png;
};

// One ffprobe run per cut, in the given order, with the script folder as its
// working folder. A cut without a matched file takes the default image (with
// a warning) or, without one, gets no material (another warning). A run
// that fails, a container the material's kind may not come in and a picture
// without a size end it all at once with "{cut}: 素材 {path} を読めません:
// {reason}"; a file without a video stream, one larger than the limits and
// refused colours are collected, and all of them end it together, one per
// line. Warnings are appended as found.
Result<std::map<std::string, CutMaterial>> probe_materials(const std::string& ffprobe,
                                                           const std::filesystem::path& script_folder,
                                                           std::span<const PlannedCut> cuts,
                                                           const std::map<std::string, MaterialFile>& matched,
                                                           const std::optional<DefaultImage>& default_image,
                                                           const std::filesystem::path& current_folder,
                                                           std::vector<std::string>& warnings);

} // namespace qrn
