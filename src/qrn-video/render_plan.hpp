#pragma once
// Everything a render and the placement editor prepare before any output is
// written: the timeline, the font, the tools, the hand placements, the items
// shown over the video with their layout, the frame plan of every cut and
// its probed material. Built once and not changed after.

#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/scene_layout.hpp"
#include "qrn-timeline/timeline.hpp"
#include "qrn-video/cut_material.hpp"
#include "qrn-video/frames.hpp"

#include <map>
#include <string>
#include <vector>

namespace qrn {

struct RenderPlan {
    Timeline timeline;
    FontFace font;
    std::string ffmpeg;  // the program texts
    std::string ffprobe;
    // bubbles.json's placements in screen pixels; empty without the file.
    Placements manual;
    std::vector<DisplayItem> items;
    SceneLayout layout;
    // Every cut that has a frame, in timeline order.
    std::vector<CutFrames> cuts;
    // Cuts of `cuts` for which tracks/ holds no file, before any default image.
    std::vector<std::string> missing_materials;
    // By cut ID: every cut of `cuts` that has a material.
    std::map<std::string, CutMaterial> materials;
    // Every warning the preparation logged, in order.
    std::vector<std::string> warnings;
};

} // namespace qrn
