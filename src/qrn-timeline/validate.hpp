#pragma once
// The consistency checks of a timeline document: ID shapes and uniqueness,
// the agreement of scenes, cuts, stage directions, takes, lines and events,
// their times, finite numbers and the fixed values of the format. Every
// problem is one Japanese message; an empty list means a valid timeline.

#include "qrn-timeline/timeline.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

std::vector<std::string> validate_timeline(const Timeline& timeline);

// The scene part ("S01") of an ID of the form "S" digits "-" letter digits
// ("S01-C02" with letter 'C'), or nothing when the ID has another form.
std::optional<std::string_view> split_scene_prefixed_id(std::string_view id, char letter);

// A comparison key for take and file names: every run of ASCII digits as its
// number without leading zeros, ASCII capitals lowered.
std::string take_name_key(std::string_view text);

} // namespace qrn
