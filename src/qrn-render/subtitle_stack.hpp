#pragma once
// The subtitle bands of a scene layout: stacked upwards from the bottom
// line when shown at the same time, each with its speaker's label above it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qrn-config/config.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/scene_layout.hpp"
#include "qrn-render/subtitle.hpp"

namespace qrn {

// A subtitle already stacked: its window and the rows it covers, label
// included.
struct StackedSubtitle {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
};

struct SubtitleExtent {
    std::int64_t top = 0;
    std::int64_t bottom = 0;
};

// The extents of the stacked subtitles whose windows overlap start … end.
std::vector<SubtitleExtent> overlapping_intervals(const std::vector<StackedSubtitle>& stacked,
                                                  std::int64_t start_ms, std::int64_t end_ms);

// Lays out the subtitle lines (sorted by start, then order) into
// layout.boxes and layout.problems; returns each line's measure by ID.
std::map<std::string, SubtitleMeasure> stack_subtitles(const std::vector<const DisplayItem*>& lines,
                                                       const RenderConfig& render, const FontFace& font,
                                                       SceneLayout& layout, std::vector<std::string>& warnings);

} // namespace qrn
