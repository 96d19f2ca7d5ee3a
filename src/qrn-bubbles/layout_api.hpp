#pragma once
// Trial layouts while the user edits: every item laid out under a set that
// is not saved yet, and one item drawn as a PNG.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qrn-bubbles/manual.hpp"

namespace qrn {

struct RenderedItem {
    std::string png;
    std::int32_t dx = 0; // the image's corner from the box's corner
    std::int32_t dy = 0;
    bool clipped = false;
};

ApiResult<nlohmann::json> api_layout(const EditorModel& model, const Placements& manual);
ApiResult<RenderedItem> api_render(const EditorModel& model, std::string_view id, const Placements& manual);

// Whether the item's text fits a w x h box of its kind.
bool item_text_fits(const EditorModel& model, std::string_view text, bool is_note, std::uint32_t w, std::uint32_t h);

} // namespace qrn
