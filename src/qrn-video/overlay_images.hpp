#pragma once
// The pictures laid over the video. Every distinct set of items shown
// together becomes one transparent screen-size PNG in the work folder,
// drawn and written once however often the set returns, and every cut
// learns which picture applies from which of its frames on.

#include "platform/folder.hpp"
#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/font.hpp"
#include "qrn-video/concat_lists.hpp"
#include "qrn-video/frames.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// One picture of a cut: shown from `offset` frames into the cut on.
using OverlayStill = OverlayListEntry;

struct OverlayAssignment {
    // Each distinct list of item IDs (in drawing order) with its file name:
    // "ov_0001.png" and up, numbered in the order the lists first appear,
    // and "ov_empty.png" for the empty list, which takes no number. Lists
    // compare element by element, bytewise, a prefix first.
    std::map<std::vector<std::string>, std::string> files;
    // Per cut, in cut order: one still per overlay state.
    std::vector<std::vector<OverlayStill>> per_cut;

    friend bool operator==(const OverlayAssignment&, const OverlayAssignment&) = default;
};

OverlayAssignment assign_overlay_files(std::span<const CutFrames> cuts);

// What the pictures are drawn from: the plan's display items, the layout's
// box of every shown item and the items it had to cut to the screen.
struct OverlaySources {
    std::span<const DisplayItem> items;
    const Placements& placed;
    const std::set<std::string>& clipped;
    const RenderConfig& render;
    const FontFace& font;
};

// Draws every item the files need once, then composes and writes each file
// into `folder`. Both steps run on up to `threads` threads, each drawing
// with font objects of its own; the failure reported is the one a run in
// order meets first: an item in ascending ID order ("{id}: {error}"), then a
// file in the map's order ("{file} を PNG にできません: {error}",
// "{file} を書けません: {error}"). Files written before it stay.
Result<void> render_overlay_pngs(const platform::Folder& folder, const OverlayAssignment& assignment,
                                 const OverlaySources& sources, std::uint32_t threads);

} // namespace qrn
