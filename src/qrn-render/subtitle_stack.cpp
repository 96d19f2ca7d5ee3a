/*
 * Stacks subtitle bands for the whole timeline in the order given. For each line stack_subtitles
 * measures the box, records problems and a width warning, collects the extents of already-stacked
 * subtitles whose windows overlap its own, and tries band tops from the bottom line upward until
 * one clears all of them by the gap. The chosen extent, label included, is appended to the stacked
 * list, so later lines must avoid it; a line that finds no free top is still placed, at the
 * fallback top, and reported.
 */
#include "qrn-render/subtitle_stack.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "qrn-render/pixels.hpp"

namespace qrn {

namespace {

// In the helpers y is the band top, so a subtitle covers y - label_height to y + height.
struct Band {
    std::int64_t height;       // bh
    std::int64_t label_height; // lh
};

// Band tops to try, lowest on the screen first: on the bottom line, or
// `gap` above the label of each subtitle shown at the same time.
std::vector<std::int64_t> band_candidates(std::int64_t base, const Band& band, std::int64_t gap,
                                          const std::vector<SubtitleExtent>& others)
{
    // The top that puts the band's bottom on the base line.
    const std::int64_t lowest = base - band.height;
    std::vector<std::int64_t> candidates{lowest};
    for (const SubtitleExtent& other : others) {
        // Puts this band's bottom `gap` above the other's top, which is the top of its label: base
        // 1000 less a band of 80 gives 920; another top at 850 with gap 10 gives 760.
        const std::int64_t y = other.top - gap - band.height;
        if (y < lowest) candidates.push_back(y);
    }
    std::ranges::sort(candidates, std::greater<>());
    const auto [first, last] = std::ranges::unique(candidates);
    candidates.erase(first, last);
    return candidates;
}

bool is_free(std::int64_t y, const Band& band, std::int64_t gap, const std::vector<SubtitleExtent>& others)
{
    return std::ranges::none_of(others, [&](const SubtitleExtent& other) {
        // Both sides keep the gap and this band's label counts: label 30, y 760, height 80 against
        // an extent 850 to 1000 gives 840 < 840, false, so touching at exactly the gap is free.
        return y - band.label_height - gap < other.bottom && other.top - gap < y + band.height;
    });
}

// The highest candidate that keeps the label on the screen, or the label
// at the top edge.
std::int64_t fallback_top(const std::vector<std::int64_t>& candidates, const Band& band)
{
    std::optional<std::int64_t> best;
    for (const std::int64_t y : candidates)
        if (y >= band.label_height && (!best || y < *best)) best = y;
    return best.value_or(band.label_height);
}

} // namespace

std::vector<SubtitleExtent> overlapping_intervals(const std::vector<StackedSubtitle>& stacked,
                                                  std::int64_t start_ms, std::int64_t end_ms)
{
    std::vector<SubtitleExtent> out;
    for (const auto& s : stacked)
        if (start_ms < s.end_ms && s.start_ms < end_ms) out.push_back({s.top, s.bottom});
    return out;
}

std::map<std::string, SubtitleMeasure> stack_subtitles(const std::vector<const DisplayItem*>& lines,
                                                       const RenderConfig& render, const FontFace& font,
                                                       SceneLayout& layout, std::vector<std::string>& warnings)
{
    const std::int64_t m = render.margin;
    const std::int64_t g = render.bubble_gap;
    const std::int64_t screen_width = render.width;
    // Clamped at zero when the margins are wider than the screen.
    const auto band_width = static_cast<std::uint32_t>(std::max<std::int64_t>(screen_width - 2 * m, 0));
    const std::int64_t base = std::int64_t{render.height} - render.subtitle_margin_bottom;

    std::map<std::string, SubtitleMeasure> measures;
    std::vector<StackedSubtitle> stacked;
    for (const DisplayItem* item : lines) {
        const auto measure = measure_subtitle_box(font, render, item->text, item->speaker);
        measures.insert_or_assign(item->id, measure);
        const Band band{measure.height, measure.label_height};
        if (measure.lines == 0) {
            // Empty text still gets a box, zero tall on the base line, with no problem or warning;
            // it is not stacked, so it blocks nothing.
            const Placed empty{BubbleKind::bubble, clamp_to_i32(m), clamp_to_i32(base), band_width, 0,
                               std::nullopt, 0, 0};
            layout.boxes.insert_or_assign(item->id, empty);
            continue;
        }
        // More than three lines is reported, but the subtitle is still placed.
        const bool too_many = measure.lines > 3;
        if (too_many) {
            layout.problems.push_back(
                {SubtitleProblem::Kind::TooManyLines, measure.lines, item->id, item->text, item->speaker});
        }
        // The box starts at x = margin, so the wider of label and band is checked against the
        // screen less one margin.
        if (std::max<std::int64_t>(measure.label_width, band_width) > screen_width - m)
            warnings.push_back(fmt::format("{}: 役名が長すぎて字幕の左上のラベルが画面の右端で切れます", item->id));

        const auto others = overlapping_intervals(stacked, item->start_ms, item->end_ms);
        const auto candidates = band_candidates(base, band, g, others);
        const auto free = std::ranges::find_if(candidates, [&](std::int64_t y) { return is_free(y, band, g, others); });
        std::int64_t y = 0;
        // The first free candidate must also keep the label on screen; otherwise it counts as no
        // room.
        if (free != candidates.end() && *free - band.label_height >= 0) {
            y = *free;
        } else {
            // A subtitle already reported for too many lines gets no second problem.
            if (!too_many)
                layout.problems.push_back({SubtitleProblem::Kind::DoesNotFit, 0, item->id, item->text, item->speaker});
            y = fallback_top(candidates, band);
        }
        // The recorded extent includes the label, so later bands keep their gap from it too.
        stacked.push_back({item->start_ms, item->end_ms, y - band.label_height, y + band.height});
        layout.boxes.insert_or_assign(item->id, Placed{BubbleKind::bubble, clamp_to_i32(m), clamp_to_i32(y), band_width,
                                                       measure.height, std::nullopt, 0, 0});
    }
    return measures;
}

} // namespace qrn
