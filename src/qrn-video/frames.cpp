/*
 * Turns millisecond times of cuts and display items into output frame numbers and builds each
 * cut's frame plan. plan_cut_frames drives the rest: it sorts the items into drawing order,
 * indexes them by ID, rounds their spans to frame ranges, and at every frame where some range
 * starts or ends records which items are shown. The arithmetic runs on widened integers, clamped
 * back to 64 bits where a frame number is returned.
 */
#include "qrn-video/frames.hpp"

#include "qrn-base/text.hpp"
#include "qrn-video/wide_int.hpp"

#include <algorithm>
#include <limits>

namespace qrn {

namespace {

// An optional sign, then decimal digits; nothing else.
std::optional<std::int64_t> parse_signed(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!is_ascii_digits(text)) return std::nullopt;
    Wide value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Stops once the magnitude passes 2^63, which keeps the accumulator bounded while still
        // letting the most negative 64-bit value through; a positive 2^63 is then refused below.
        if (value > Wide{std::numeric_limits<std::int64_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The frames at which the shown items change, each once, ascending.
std::vector<std::int64_t> change_frames(std::span<const ItemFrameRange> ranges)
{
    std::vector<std::int64_t> frames;
    frames.reserve(ranges.size() * 2);
    for (const ItemFrameRange& r : ranges) {
        frames.push_back(r.start_frame);
        frames.push_back(r.end_frame);
    }
    std::ranges::sort(frames);
    // Several ranges sharing a frame leave one change there.
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

} // namespace

std::vector<CutSpan> collect_cut_spans(std::span<const SceneEntry> scenes)
{
    std::vector<CutSpan> spans;
    for (const SceneEntry& scene : scenes)
        for (const CutEntry& cut : scene.cuts) spans.push_back({cut.id, cut.start_ms, cut.end_ms});
    return spans;
}

std::vector<OverlayItem> overlay_items(std::span<const DisplayItem> items)
{
    std::vector<OverlayItem> out;
    out.reserve(items.size());
    for (const DisplayItem& item : items) out.push_back({item.id, item.start_ms, item.end_ms, item.order, item.is_note});
    return out;
}

std::int64_t ms_to_frame_round(std::int64_t ms, std::uint32_t fps)
{
    // Halves round up: 50 ms at 30 fps is 1.5 frames, floor((1500 + 500) / 1000) = 2.
    return clamp_to_i64(floor_div(Wide{ms} * fps + 500, 1000));
}

std::int64_t ms_to_frames_ceil(std::int64_t ms, std::uint32_t fps)
{
    // Example: 1001 ms at 30 fps gives floor((30030 + 999) / 1000) = 31 frames.
    return clamp_to_i64(floor_div(Wide{ms} * fps + 999, 1000));
}

std::vector<std::string> sort_overlay_items(std::span<const OverlayItem> items)
{
    std::vector<const OverlayItem*> sorted;
    for (const OverlayItem& item : items) sorted.push_back(&item);
    const auto key = [](const OverlayItem* item) {
        // Notes sort first because false < true; their start is fixed to 0 so notes order by key
        // alone, while lines order by start, then key.
        return std::tuple{!item->is_note, item->is_note ? std::int64_t{0} : item->start_ms, item->order};
    };
    // Sorting pointers keeps equal keys in input order without copying the items.
    std::ranges::stable_sort(sorted, [&](const OverlayItem* a, const OverlayItem* b) { return key(a) < key(b); });
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (const OverlayItem* item : sorted) names.push_back(item->name);
    return names;
}

std::map<std::string, OverlayItem, std::less<>> index_overlay_items(std::span<const OverlayItem> items)
{
    std::map<std::string, OverlayItem, std::less<>> index;
    for (const OverlayItem& item : items) index.insert_or_assign(item.name, item);
    return index;
}

std::vector<ItemFrameRange> item_frame_ranges(std::span<const std::string> order,
                                              const std::map<std::string, OverlayItem, std::less<>>& index,
                                              std::uint32_t fps)
{
    std::vector<ItemFrameRange> ranges;
    ranges.reserve(order.size());
    for (const std::string& name : order) {
        const auto it = index.find(name);
        // IDs missing from the index are dropped rather than failing.
        if (it == index.end()) continue;
        ranges.push_back({ms_to_frame_round(it->second.start_ms, fps), ms_to_frame_round(it->second.end_ms, fps), name});
    }
    return ranges;
}

std::vector<std::string> items_active_at(std::span<const ItemFrameRange> ranges, std::int64_t frame)
{
    std::vector<std::string> names;
    for (const ItemFrameRange& r : ranges)
        if (r.start_frame <= frame && frame < r.end_frame) names.push_back(r.name);
    return names;
}

std::vector<CutFrames> plan_cut_frames(std::span<const CutSpan> spans, std::span<const OverlayItem> items,
                                       std::int64_t duration_ms, std::uint32_t fps)
{
    const std::int64_t total = ms_to_frames_ceil(duration_ms, fps);
    const auto order = sort_overlay_items(items);
    const auto ranges = item_frame_ranges(order, index_overlay_items(items), fps);
    const auto changes = change_frames(ranges);

    std::vector<CutFrames> plans;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::int64_t first = ms_to_frame_round(spans[k].start_ms, fps);
        // The last cut ignores its own end and runs to the rounded-up duration.
        const std::int64_t end = k + 1 == spans.size() ? total : ms_to_frame_round(spans[k].end_ms, fps);
        // A cut that rounds to no frames gets no plan, so there can be fewer plans than spans.
        if (end <= first) continue;
        CutFrames plan{spans[k].cut, {}, first, end - first};
        plan.states.push_back({0, items_active_at(ranges, first)});
        // Only changes strictly after the first frame and before the end add a state. Example: a
        // cut over frames 30–90 with one item on 45–60 gets states at offsets 0, 15 and 30.
        for (auto it = std::ranges::upper_bound(changes, first); it != changes.end() && *it < end; ++it)
            plan.states.push_back({*it - first, items_active_at(ranges, *it)});
        plans.push_back(std::move(plan));
    }
    return plans;
}

std::int64_t asset_frame(std::int64_t n, std::int64_t cut_start, std::int64_t length, bool looped)
{
    if (length <= 0) return 0;
    // Frames before the cut start show the material's first frame.
    const Wide d = std::max<Wide>(Wide{n} - cut_start, 0);
    // Example: cut_start 100, length 10, n 125 gives d 25, so frame 5 when looped and 9 when held.
    if (d < length) return static_cast<std::int64_t>(d);
    return looped ? static_cast<std::int64_t>(d % length) : length - 1;
}

std::optional<std::int64_t> duration_frames(std::int64_t duration_ts, std::string_view time_base, std::uint32_t fps)
{
    const auto slash = time_base.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto num = parse_signed(trim(time_base.substr(0, slash)));
    const auto den = parse_signed(trim(time_base.substr(slash + 1)));
    // A non-positive numerator, denominator or duration gives none rather than a zero or negative
    // length.
    if (!num || !den || duration_ts < 1 || *num < 1 || *den < 1) return std::nullopt;
    Wide product = 0;
    if (__builtin_mul_overflow(Wide{duration_ts}, Wide{*num}, &product)) return std::nullopt;
    if (__builtin_mul_overflow(product, Wide{fps}, &product)) return std::nullopt;
    // Truncates: 90000 ticks at 1/30000 and 30 fps give 90000 × 1 × 30 / 30000 = 90 frames.
    const Wide frames = product / *den;
    if (frames < 1 || frames > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return static_cast<std::int64_t>(frames);
}

} // namespace qrn
