#pragma once
// The visual timeline: what the video shows and when, in whole milliseconds.
// Unlike the sound the picture has no gaps: the first scene's span starts at
// 0, each span runs to the next scene's start and the last to the end of the
// mix. Within a span the cuts tile it, and a stage direction lasts until the
// next one, the next cut or the span's end.

#include "qrn-timeline/placement.hpp"
#include "qrn-timeline/visual_records.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// The build takes these records into the scene entries of timeline.json
// as they are.
struct SceneVisual {
    std::vector<CutEntry> cuts;   // one per cut of the scene, in its order
    std::vector<NoteEntry> notes; // one per note, in its order
};

struct VisualTimeline {
    std::vector<SceneVisual> scenes; // one per placed scene, in its order
    std::vector<std::string> warnings;
};

// `total_ms` is the length of the mix, rounded up to whole milliseconds.
VisualTimeline build_visual_timeline(std::span<const PlacedScene> scenes, std::int64_t total_ms);

// The start of each cut, or each note, in ms, clamped into the scene's span;
// the automatic first cut starts at the span's start.
std::vector<std::int64_t> clamp_cut_starts(std::span<const PlacedCut> cuts, std::int64_t span_start,
                                           std::int64_t span_end);
std::vector<std::int64_t> clamp_note_starts(std::span<const PlacedNote> notes, std::int64_t span_start,
                                            std::int64_t span_end);

} // namespace qrn
