#pragma once
// Stand-in for the shared VisualKind of the script model until that lands.

#include <optional>
#include <string_view>

namespace qrn {

enum class VisualKind { image, video };

constexpr std::string_view name_of(VisualKind kind) { return kind == VisualKind::image ? "image" : "video"; }

constexpr std::optional<VisualKind> visual_kind_from_name(std::string_view name)
{
    if (name == "image") return VisualKind::image;
    if (name == "video") return VisualKind::video;
    return std::nullopt;
}

} // namespace qrn
