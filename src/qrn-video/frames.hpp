#pragma once
// Output frames of the video: milliseconds to frame numbers in exact integer
// arithmetic, the frame plan of every cut (its frames and which items are
// shown from which frame on), and the frame of a material that a video frame
// shows.

#include "qrn-render/display_items.hpp"
#include "qrn-timeline/timeline.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

struct CutSpan {
    std::string cut;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;

    friend bool operator==(const CutSpan&, const CutSpan&) = default;
};

// What a frame plan needs of one item shown over the video.
struct OverlayItem {
    std::string name; // line or stage-direction ID
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::uint64_t order = 0; // tie-break of the drawing order
    bool is_note = false;

    friend bool operator==(const OverlayItem&, const OverlayItem&) = default;
};

// Frames [start_frame, end_frame) in which an item is shown.
struct ItemFrameRange {
    std::int64_t start_frame = 0;
    std::int64_t end_frame = 0;
    std::string name;

    friend bool operator==(const ItemFrameRange&, const ItemFrameRange&) = default;
};

// From `offset` frames into its cut on, these items are shown, in drawing order.
struct OverlayState {
    std::int64_t offset = 0;
    std::vector<std::string> names;

    friend bool operator==(const OverlayState&, const OverlayState&) = default;
};

struct CutFrames {
    std::string cut;
    // Strictly rising offsets, the first 0, all below frame_count.
    std::vector<OverlayState> states;
    std::int64_t start_frame = 0;
    std::int64_t frame_count = 0; // at least 1

    friend bool operator==(const CutFrames&, const CutFrames&) = default;
};

// Every cut of every scene, in order.
std::vector<CutSpan> collect_cut_spans(std::span<const SceneEntry> scenes);

// What the frame plan needs of each display item, in the same order.
std::vector<OverlayItem> overlay_items(std::span<const DisplayItem> items);

// floor((ms × fps + 500) / 1000): starts and ends, halves up.
std::int64_t ms_to_frame_round(std::int64_t ms, std::uint32_t fps);
// floor((ms × fps + 999) / 1000): the frame count of a length, rounded up.
std::int64_t ms_to_frames_ceil(std::int64_t ms, std::uint32_t fps);

// Item IDs in drawing order: stage directions first, then lines by start;
// ties by order key, then as given.
std::vector<std::string> sort_overlay_items(std::span<const OverlayItem> items);
// The items by ID (the later of a repeated ID).
std::map<std::string, OverlayItem, std::less<>> index_overlay_items(std::span<const OverlayItem> items);
std::vector<ItemFrameRange> item_frame_ranges(std::span<const std::string> order,
                                              const std::map<std::string, OverlayItem, std::less<>>& index,
                                              std::uint32_t fps);
// The IDs of the ranges that hold `frame`, in the ranges' order.
std::vector<std::string> items_active_at(std::span<const ItemFrameRange> ranges, std::int64_t frame);

// The plan of every cut that has at least one frame, in span order. The last
// span runs to the frame count of the whole duration.
std::vector<CutFrames> plan_cut_frames(std::span<const CutSpan> spans, std::span<const OverlayItem> items,
                                       std::int64_t duration_ms, std::uint32_t fps);

// The frame of a material that video frame n shows, for a cut starting at
// `cut_start`: a material held on its last frame, or looped.
std::int64_t asset_frame(std::int64_t n, std::int64_t cut_start, std::int64_t length, bool looped);

// A stream's length in output frames from its duration in ticks and its
// time base ("num/den"); none when either is unusable.
std::optional<std::int64_t> duration_frames(std::int64_t duration_ts, std::string_view time_base, std::uint32_t fps);

} // namespace qrn
