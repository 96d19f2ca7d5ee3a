#pragma once
// The hand placements the page sends with its layout, render and save
// requests: the strict reading of the body, the checks against the timeline
// and the screen, the display items under a set, and a placement's JSON.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qrn-bubbles/api_error.hpp"
#include "qrn-bubbles/model.hpp"
#include "qrn-render/display_items.hpp"

namespace qrn {

template <class T>
using ApiResult = std::expected<T, ApiError>;

// Only the reading: {"manual": {ID: placement, …}, other keys skipped}; a
// refusal is the message after "JSON を読めません: ".
std::expected<Placements, std::string> read_manual_body(std::string_view body);

ApiResult<Placements> parse_manual_body(std::string_view body, const EditorModel& model);
std::vector<std::string> validate_manual(const EditorModel& model, const Placements& manual);
std::vector<std::string> apply_manual(const EditorModel& model, const Placements& manual);
ApiResult<std::vector<DisplayItem>> editor_display_items(const EditorModel& model, const Placements& manual);
nlohmann::json placed_json(const Placed& placed);

} // namespace qrn
