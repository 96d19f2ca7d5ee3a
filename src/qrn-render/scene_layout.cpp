#include "qrn-render/scene_layout.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qrn-base/numbers.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/layout.hpp"
#include "qrn-render/pixels.hpp"
#include "qrn-render/subtitle_stack.hpp"

namespace qrn {

namespace {

// Into 0 … limit - size, the upper end 0 when the size passes the limit.
std::int32_t clamp_position(std::int32_t position, std::uint32_t size, std::uint32_t limit)
{
    if (position < 0) return 0;
    const std::int64_t room = std::max<std::int64_t>(std::int64_t{limit} - size, 0);
    return clamp_to_i32(std::min<std::int64_t>(position, room));
}

// A hand box whose text does not fit: grown to the measured size and pushed
// back onto the screen, and cut to the screen when larger than it.
Placed grown_hand_box(const DisplayItem& item, const TextStyle& style, Placed box, const RenderConfig& render,
                      SceneLayout& layout, std::vector<std::string>& warnings)
{
    const BoxSize needed = measure_text_box(style, item.text);
    std::uint32_t w = std::max(box.w, needed.width);
    std::uint32_t h = std::max(box.h, needed.height);
    warnings.push_back(
        fmt::format("{}: 文字が枠に収まらないので {}x{} に広げます(元は {}x{})", item.id, w, h, box.w, box.h));
    box.x = clamp_position(box.x, w, render.width);
    box.y = clamp_position(box.y, h, render.height);
    if (w > render.width || h > render.height) {
        w = std::min(w, render.width);
        h = std::min(h, render.height);
        box.x = clamp_position(box.x, w, render.width);
        box.y = clamp_position(box.y, h, render.height);
        warnings.push_back(
            fmt::format("{}: 文字が画面に収まらないので、画面の大きさ {}x{} に切り詰めます", item.id, w, h));
        layout.clipped.insert(item.id);
    }
    box.w = w;
    box.h = h;
    return box;
}

// Step 1: the hand boxes of bubbles and notes, and the size every bubble
// and note asks for.
std::vector<BoxRequest> box_requests(const std::vector<DisplayItem>& items, const Placements& hand,
                                     const RenderConfig& render, const FontFace& font, SceneLayout& layout,
                                     Placements& hand_boxes, std::vector<std::string>& warnings)
{
    std::vector<BoxRequest> requests;
    for (const auto& item : items) {
        if (is_subtitle_line(item, render)) continue;
        const TextStyle style = item_text_style(font, render, item.is_note);
        BoxSize size;
        if (const auto found = hand.find(item.id); found != hand.end()) {
            Placed box = found->second;
            if (!text_fits_box(style, item.text, box.w, box.h))
                box = grown_hand_box(item, style, box, render, layout, warnings);
            size = {box.w, box.h};
            hand_boxes.insert_or_assign(item.id, box);
        } else {
            size = measure_text_box(style, item.text);
        }
        requests.push_back({item.id, item.start_ms, item.end_ms, item.order, size.width, size.height, item.is_note});
    }
    return requests;
}

struct Rect {
    std::int64_t left, top, right, bottom;

    bool overlaps(const Rect& o) const { return left < o.right && right > o.left && top < o.bottom && bottom > o.top; }
};

// What a subtitle covers: its band with the label row when the band shows,
// else only its text and its label.
std::vector<Rect> subtitle_cover(const Placed& box, const SubtitleMeasure& measure, const RenderConfig& render)
{
    const std::int64_t x = box.x;
    const std::int64_t y = box.y;
    const std::int64_t lh = measure.label_height;
    if (render.subtitle_band_opacity > 0 || render.subtitle_band_stroke_width > 0)
        return {{x, y - lh, x + box.w, y + box.h}};
    const auto o = std::max<std::int64_t>(saturate_cast<std::int64_t>(std::ceil(render.subtitle_outline_width)), 0);
    const std::int64_t p = render.subtitle_padding;
    std::vector<Rect> out{{x + p - o, y + p - o, x + p + measure.text_width + o, y + box.h - p + o}};
    if (lh != 0) out.push_back({x, y - lh, x + measure.label_width, y});
    return out;
}

// Step 5: a subtitle over a stage direction shown at the same time.
void warn_subtitles_over_notes(const std::vector<DisplayItem>& items, const RenderConfig& render,
                               const SceneLayout& layout, const std::map<std::string, SubtitleMeasure>& measures,
                               std::vector<std::string>& warnings)
{
    for (const auto& line : items) {
        if (!is_subtitle_line(line, render)) continue;
        const auto box = layout.boxes.find(line.id);
        const auto measure = measures.find(line.id);
        if (box == layout.boxes.end() || measure == measures.end() || box->second.h == 0) continue;
        const auto cover = subtitle_cover(box->second, measure->second, render);
        for (const auto& note : items) {
            if (!note.is_note) continue;
            const auto note_box = layout.boxes.find(note.id);
            if (note_box == layout.boxes.end()) continue;
            const Placed& n = note_box->second;
            const Rect note_rect{n.x, n.y, std::int64_t{n.x} + n.w, std::int64_t{n.y} + n.h};
            const bool shown_together = line.start_ms < note.end_ms && note.start_ms < line.end_ms;
            if (shown_together && std::ranges::any_of(cover, [&](const Rect& r) { return r.overlaps(note_rect); }))
                warnings.push_back(fmt::format("{} の字幕と {} のト書きが重なっています", line.id, note.id));
        }
    }
}

} // namespace

SceneLayout layout_scene(const std::vector<DisplayItem>& items, const Placements& hand, const RenderConfig& render,
                         const FontFace& font, std::vector<std::string>& warnings)
{
    SceneLayout layout;
    Placements hand_boxes;
    const auto requests = box_requests(items, hand, render, font, layout, hand_boxes, warnings);
    layout.boxes = hand_boxes;

    const PlacementArea area{render.width, render.height, render.margin, render.bubble_gap, render.tail_length};
    auto placed = place_boxes(requests, strip_item_offsets(hand_boxes), area);
    warnings.insert(warnings.end(), placed.warnings.begin(), placed.warnings.end());
    for (const auto& request : requests) {
        const auto box = placed.boxes.find(request.id);
        if (box == placed.boxes.end()) continue;
        if (box->second.w < request.width || box->second.h < request.height) layout.clipped.insert(request.id);
        layout.boxes.insert_or_assign(request.id, box->second);
    }

    std::vector<const DisplayItem*> lines;
    for (const auto& item : items)
        if (is_subtitle_line(item, render)) lines.push_back(&item);
    if (lines.empty()) return layout;
    std::ranges::stable_sort(lines, [](const DisplayItem* a, const DisplayItem* b) {
        return a->start_ms != b->start_ms ? a->start_ms < b->start_ms : a->order < b->order;
    });
    const auto measures = stack_subtitles(lines, render, font, layout, warnings);
    warn_subtitles_over_notes(items, render, layout, measures, warnings);
    return layout;
}

} // namespace qrn
