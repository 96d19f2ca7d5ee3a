#pragma once
// What is shown over the video: each dialogue line of the timeline (a
// speech bubble or a subtitle) and each stage direction (a note box), with
// the window in which it is shown, its drawing order and its scene's style.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-base/render_style.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/font.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn {

struct DisplayItem {
    std::string id; // S01-L001 or S01-N01
    std::string text;
    std::optional<std::string> speaker; // never for a stage direction
    std::int64_t start_ms = 0;          // shown window, end exclusive
    std::int64_t end_ms = 0;
    std::uint64_t order = 0; // rises in list order, with gaps
    bool is_note = false;
    std::optional<RenderStyle> style; // the scene's; none means render.style

    friend bool operator==(const DisplayItem&, const DisplayItem&) = default;
};

// A dialogue line whose effective style is subtitle; everything else is
// drawn as a box.
bool is_subtitle_line(const DisplayItem& item, const RenderConfig& render);

// The lines in timeline order, then each scene's stage directions, each
// shown in its interval moved by its placement's offsets. A line or stage
// direction of zero length without offsets is left out with a warning; one
// whose window the offsets empty ends the call with an Invalid error
// "{id}: {message}". Warnings are appended, also before an error.
Result<std::vector<DisplayItem>> build_display_items(const Timeline& timeline, const Placements& placements,
                                                     std::vector<std::string>& warnings);

bool has_subtitle_lines(const std::vector<DisplayItem>& items, const RenderConfig& render);
// The items that are drawn as boxes, in their order.
std::vector<DisplayItem> bubble_and_note_items(std::vector<DisplayItem> items, const RenderConfig& render);

// For an item whose text holds characters the font lacks.
std::optional<std::string> item_missing_glyph_warning(const FontFace& font, const DisplayItem& item);
// For an item whose speaker name holds characters the font lacks.
std::optional<std::string> speaker_missing_glyph_warning(const FontFace& font, const DisplayItem& item);
// item_missing_glyph_warning of every item, in order.
std::vector<std::string> missing_glyph_warnings(const FontFace& font, const std::vector<DisplayItem>& items);
// speaker_missing_glyph_warning of the subtitle lines: only a subtitle's
// label shows the speaker.
std::vector<std::string> speaker_missing_glyph_warnings(const FontFace& font, const std::vector<DisplayItem>& items,
                                                        const RenderConfig& render);

} // namespace qrn
