/*
 * Turns placed scenes into the millisecond intervals of cuts and stage directions that the picture
 * shows, collecting a Japanese warning for each scene, cut or note that would not appear.
 * build_visual_timeline gives each scene a span from its floored start (0 for the first) to the
 * next scene's start or total_ms. scene_visual then lays the cuts and notes into that span, using
 * the starts that clamp_cut_starts and clamp_note_starts have pulled inside it. Both sides of each
 * shared boundary are floored the same way, so neighbouring spans meet exactly.
 */
#include "qrn-timeline/visual_timeline.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qrn {

// A cut with no start (the automatic head cut) begins at span_start. Any other start is floored to
// ms and clamped, so a cut placed past the span's end becomes a zero-length entry at span_end.
std::vector<std::int64_t> clamp_cut_starts(std::span<const PlacedCut> cuts, std::int64_t span_start,
                                           std::int64_t span_end)
{
    std::vector<std::int64_t> starts;
    starts.reserve(cuts.size());
    for (const auto& cut : cuts)
        starts.push_back(cut.start ? std::clamp(samples_to_ms_floor(*cut.start), span_start, span_end) : span_start);
    return starts;
}

std::vector<std::int64_t> clamp_note_starts(std::span<const PlacedNote> notes, std::int64_t span_start,
                                            std::int64_t span_end)
{
    std::vector<std::int64_t> starts;
    starts.reserve(notes.size());
    for (const auto& note : notes) starts.push_back(std::clamp(samples_to_ms_floor(note.start), span_start, span_end));
    return starts;
}

namespace {

SceneVisual scene_visual(const PlacedScene& scene, std::int64_t span_start, std::int64_t next,
                         std::vector<std::string>& warnings)
{
    const std::string scene_id = format_scene_id(scene.number);
    // std::clamp needs its lower bound no greater than its upper, so a scene whose next scene
    // starts no later than it does (start 5000, next 4000) gets the zero-length span 5000–5000.
    const std::int64_t span_end = std::max(next, span_start);
    const bool empty = span_start >= next;
    if (empty) warnings.push_back(fmt::format("{} は、次のシーンと同じ時刻に始まるので映像に現れません", scene_id));

    SceneVisual out;
    const auto cut_starts = clamp_cut_starts(scene.cuts, span_start, span_end);
    for (std::size_t k = 0; k < scene.cuts.size(); ++k) {
        const PlacedCut& cut = scene.cuts[k];
        // Each cut ends where the following cut starts, and the last one ends at span_end, so the
        // cuts tile the span with no gap or overlap.
        CutEntry span{format_cut_id(scene.number, cut.number), cut_starts[k],
                      k + 1 < cut_starts.size() ? cut_starts[k + 1] : span_end, cut.visual};
        // The automatic head cut without a visual is often left empty on purpose.
        const bool quiet_head = cut.number == 1 && !cut.visual;
        // An empty scene already has its own warning, so its zero-length cuts add none.
        if (span.start_ms == span.end_ms && !empty && !quiet_head)
            warnings.push_back(fmt::format("{} は長さが 0 なので映像に現れません", span.id));
        out.cuts.push_back(std::move(span));
    }

    const auto note_starts = clamp_note_starts(scene.notes, span_start, span_end);
    for (std::size_t j = 0; j < scene.notes.size(); ++j) {
        const PlacedNote& note = scene.notes[j];
        // A note ends at the earliest of the span's end, the next note's start and the start of
        // the cut after its own. For example, a note at 1200 in cut 0, with cut 1 at 3000 and the
        // next note at 4000, ends at 3000.
        std::int64_t limit = span_end;
        if (j + 1 < note_starts.size()) limit = std::min(limit, note_starts[j + 1]);
        if (note.cut_index + 1 < cut_starts.size()) limit = std::min(limit, cut_starts[note.cut_index + 1]);
        // If a limit falls before the note's start, the end is raised to the start, so the entry
        // is never inverted; the line below then warns about its zero length.
        NoteEntry span{format_note_id(scene.number, note.number), note.text, note_starts[j],
                       std::max(limit, note_starts[j])};
        if (span.start_ms >= limit && !empty)
            warnings.push_back(fmt::format("{} は長さが 0 なので表示されません", span.id));
        out.notes.push_back(std::move(span));
    }
    return out;
}

} // namespace

VisualTimeline build_visual_timeline(std::span<const PlacedScene> scenes, std::int64_t total_ms)
{
    VisualTimeline out;
    out.scenes.reserve(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        // The first scene's span starts at 0 whatever its placed start, so the picture has nothing
        // before it.
        const std::int64_t span_start = i == 0 ? 0 : samples_to_ms_floor(scenes[i].start);
        const std::int64_t next = i + 1 < scenes.size() ? samples_to_ms_floor(scenes[i + 1].start) : total_ms;
        out.scenes.push_back(scene_visual(scenes[i], span_start, next, out.warnings));
    }
    return out;
}

} // namespace qrn
