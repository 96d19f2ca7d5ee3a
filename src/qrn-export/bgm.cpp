#include "qrn-export/bgm.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "qrn-audio/stereo_frame.hpp"

namespace qrn {

namespace {

// A stretch still open after the last cue.
double open_stretch_end(const std::string& file, double start_s, double end_s, const BgmLengthOf& length_of)
{
    if (start_s < end_s) return end_s;
    const auto length = length_of(file);
    return start_s + (length && *length > 0.0 ? *length : UNKNOWN_BGM_LENGTH_S);
}

} // namespace

std::vector<BgmSegment> bgm_segments(std::span<const PlacedEvent> cues, double end_s, const BgmLengthOf& length_of)
{
    std::vector<const PlacedEvent*> order;
    for (const PlacedEvent& cue : cues) order.push_back(&cue);
    // By start; equal starts keep the given order.
    std::stable_sort(order.begin(), order.end(),
                     [](const PlacedEvent* a, const PlacedEvent* b) { return a->start() < b->start(); });

    std::vector<BgmSegment> segments;
    std::optional<BgmSegment> open;
    for (const PlacedEvent* cue : order) {
        const double t = static_cast<double>(cue->start()) / SAMPLE_RATE;
        if (const auto* start = std::get_if<PlacedEvent::BgmStart>(&cue->event)) {
            if (open) segments.push_back({open->file, open->start_s, t, true});
            open = BgmSegment{start->file, t, t, false};
        } else if (std::holds_alternative<PlacedEvent::BgmStop>(cue->event)) {
            if (open) segments.push_back({open->file, open->start_s, t, false});
            open.reset();
        }
    }
    if (open) {
        const double end = open_stretch_end(open->file, open->start_s, end_s, length_of);
        segments.push_back({open->file, open->start_s, end, false});
    }
    std::erase_if(segments, [](const BgmSegment& s) { return !(s.end_s > s.start_s); });
    return segments;
}

std::vector<bool> bgm_join_flags(std::span<const BgmSegment> segments)
{
    std::vector<bool> joins(segments.size(), false);
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        joins[i] = segments[i].ended_by_start && segments[i].end_s == segments[i + 1].start_s;
    return joins;
}

BgmPlay bgm_crossfade_extents(const BgmSegment& segment, bool joined_from_previous, bool joins_next,
                              double crossfade_s)
{
    const double half = crossfade_s * 0.5;
    const double room = std::fmax(segment.end_s - segment.start_s, 0.0) / 3.0;
    // fmin takes the other value when one side is NaN.
    const double lead = joined_from_previous ? std::fmin(half, room) : 0.0;
    const double tail = joins_next ? std::fmin(half, room) : 0.0;
    BgmPlay play;
    play.file = segment.file;
    play.start_s = std::fmax(segment.start_s - lead, 0.0);
    play.dur_s = std::fmax(segment.end_s + tail - play.start_s, 0.0);
    play.fade_in_s = 2.0 * lead;
    play.fade_out_s = 2.0 * tail;
    return play;
}

std::vector<BgmPlay> plan_bgm_crossfades(std::span<const BgmSegment> segments, double crossfade_s)
{
    const std::vector<bool> joins = bgm_join_flags(segments);
    std::vector<BgmPlay> plays;
    plays.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        plays.push_back(bgm_crossfade_extents(segments[i], i > 0 && joins[i - 1], joins[i], crossfade_s));
    return plays;
}

std::vector<BgmPlay> plan_bgm_segments(std::span<const PlacedEvent> cues, double end_s, double crossfade_s,
                                       const BgmLengthOf& length_of)
{
    return plan_bgm_crossfades(bgm_segments(cues, end_s, length_of), crossfade_s);
}

} // namespace qrn
