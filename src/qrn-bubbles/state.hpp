#pragma once
// The editor state document and the item objects it shares with the layout
// answer; the frames of a cut for the frame route.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qrn-bubbles/model.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-video/frames.hpp"

namespace qrn {

struct StateItems {
    nlohmann::json items; // an array
    std::vector<std::string> warnings;
};

nlohmann::json api_state(const EditorModel& model, const Placements& manual);
StateItems state_items(const EditorModel& model, const std::vector<DisplayItem>& items, const Placements& manual);
// [first, end) of the cut in output frames; none for an unknown cut.
std::optional<std::pair<std::int64_t, std::int64_t>> cut_frame_range(const EditorModel& model, std::string_view cut);

} // namespace qrn
