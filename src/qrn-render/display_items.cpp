/*
 * Turns a timeline and its bubble placements into the list of display items, then splits that list
 * and checks it for the painters. candidates gathers the dialogue lines in timeline order, then
 * each scene's stage directions, each tagged with its scene's style. build_display_items settles
 * each one's window through display_window, numbers it and drops zero-length ones, then warns
 * about placements that name no known id. The other functions separate subtitle lines from boxed
 * items and collect missing-glyph warnings, so they expect items built here.
 */
#include "qrn-render/display_items.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "qrn-base/text.hpp"

namespace qrn {

namespace {

std::optional<RenderStyle> scene_style(const SceneEntry& scene)
{
    if (!scene.style) return std::nullopt;
    return render_style_from_name(*scene.style);
}

// A line or stage direction before its window is settled.
struct Candidate {
    // Both point into the timeline, so a candidate must not outlive the Timeline it came from.
    const std::string* id;
    const std::string* text;
    std::optional<std::string> speaker;
    std::int64_t start_ms;
    std::int64_t end_ms;
    bool is_note;
    std::optional<RenderStyle> style;
};

std::vector<Candidate> candidates(const Timeline& timeline)
{
    // Keyed by scene id. emplace keeps the first scene when two share an id, and a line whose
    // scene is absent gets no style.
    std::map<std::string_view, std::optional<RenderStyle>> styles;
    for (const auto& scene : timeline.scenes) styles.emplace(scene.id, scene_style(scene));
    std::vector<Candidate> out;
    for (const auto& line : timeline.lines) {
        const auto style = styles.find(line.scene);
        // A cast name that trims to empty means no speaker.
        const auto cast = trim(line.cast);
        out.push_back({&line.id, &line.text, cast.empty() ? std::nullopt : std::optional<std::string>(cast),
                       line.start_ms, line.end_ms, false, style == styles.end() ? std::nullopt : style->second});
    }
    // Stage directions come after every line, scene by scene, and never carry a speaker.
    for (const auto& scene : timeline.scenes) {
        const auto style = scene_style(scene);
        for (const auto& note : scene.notes)
            out.push_back({&note.id, &note.text, std::nullopt, note.start_ms, note.end_ms, true, style});
    }
    return out;
}

std::string joined(const std::vector<char32_t>& characters)
{
    std::string out;
    // Encodes each code point as UTF-8, so the warning lists the missing characters as text.
    for (const char32_t c : characters) append_utf8(out, c);
    return out;
}

} // namespace

bool is_subtitle_line(const DisplayItem& item, const RenderConfig& render)
{
    // Stage directions are never subtitles; an item without a style of its own takes the
    // configured one.
    return !item.is_note && item.style.value_or(render.style) == RenderStyle::subtitle;
}

Result<std::vector<DisplayItem>> build_display_items(const Timeline& timeline, const Placements& placements,
                                                     std::vector<std::string>& warnings)
{
    std::vector<DisplayItem> items;
    std::set<std::string_view> known;
    std::uint64_t order = 0;
    for (auto& candidate : candidates(timeline)) {
        // Taken before any skip, so a dropped candidate leaves a gap: if the second of three is
        // dropped, the kept ones get 0 and 2.
        const std::uint64_t key = order++;
        // Recorded even for candidates that are dropped below, so their placements are not
        // reported as unknown; the views point into the timeline.
        known.insert(*candidate.id);
        const auto found = placements.find(*candidate.id);
        const Placed* placed = found == placements.end() ? nullptr : &found->second;
        // A placement whose offsets are both 0 counts as no placement, so it neither rescues a
        // zero-length item nor moves its window.
        if (placed && placed->start_offset_ms == 0 && placed->end_offset_ms == 0) placed = nullptr;
        // With real offsets a zero-length interval is passed on, and display_window decides
        // whether the moved window is usable.
        if (!placed && candidate.start_ms >= candidate.end_ms) {
            warnings.push_back(fmt::format("{}: 表示の長さが 0 なので映像に出しません", *candidate.id));
            continue;
        }
        const auto window = display_window(candidate.start_ms, candidate.end_ms, placed, timeline.duration_ms);
        // Stops at the first bad window. Warnings pushed so far stay in the caller's vector, and
        // the unknown-placement check below is not reached.
        if (!window) return fail(ErrorKind::Invalid, fmt::format("{}: {}", *candidate.id, window.error()));
        items.push_back({*candidate.id, *candidate.text, std::move(candidate.speaker), window->start_ms, window->end_ms,
                         key, candidate.is_note, candidate.style});
    }
    // Runs in the placements' own iteration order, after every item is built.
    for (const auto& [id, placed] : placements) {
        if (!known.contains(id))
            warnings.push_back(fmt::format("bubbles.json の {} は timeline.json にありません(無視します)", id));
    }
    return items;
}

bool has_subtitle_lines(const std::vector<DisplayItem>& items, const RenderConfig& render)
{
    return std::ranges::any_of(items, [&](const DisplayItem& item) { return is_subtitle_line(item, render); });
}

std::vector<DisplayItem> bubble_and_note_items(std::vector<DisplayItem> items, const RenderConfig& render)
{
    // Takes the items by value and erases in place, so the remaining ones keep their order.
    std::erase_if(items, [&](const DisplayItem& item) { return is_subtitle_line(item, render); });
    return items;
}

std::optional<std::string> item_missing_glyph_warning(const FontFace& font, const DisplayItem& item)
{
    const auto missing = missing_glyph_chars(font, item.text);
    if (missing.empty()) return std::nullopt;
    return fmt::format("{}: フォントに無い文字があります(代わりの字形で描きます): {}", item.id, joined(missing));
}

std::optional<std::string> speaker_missing_glyph_warning(const FontFace& font, const DisplayItem& item)
{
    if (!item.speaker) return std::nullopt;
    const auto missing = missing_glyph_chars(font, *item.speaker);
    if (missing.empty()) return std::nullopt;
    return fmt::format("{}: 役名にフォントに無い文字があります(代わりの字形で描きます): {}", item.id, joined(missing));
}

std::vector<std::string> missing_glyph_warnings(const FontFace& font, const std::vector<DisplayItem>& items)
{
    std::vector<std::string> warnings;
    // Covers every item, stage directions and subtitle lines included.
    for (const auto& item : items)
        if (auto warning = item_missing_glyph_warning(font, item)) warnings.push_back(std::move(*warning));
    return warnings;
}

std::vector<std::string> speaker_missing_glyph_warnings(const FontFace& font, const std::vector<DisplayItem>& items,
                                                        const RenderConfig& render)
{
    std::vector<std::string> warnings;
    for (const auto& item : items) {
        // Boxed items are skipped, so their speaker names are never checked.
        if (!is_subtitle_line(item, render)) continue;
        if (auto warning = speaker_missing_glyph_warning(font, item)) warnings.push_back(std::move(*warning));
    }
    return warnings;
}

} // namespace qrn
