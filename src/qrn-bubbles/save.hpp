#pragma once
// Saving the placements to bubbles.json: checked once more (each text
// against its box), merged with the stored placements the page does not
// manage, the previous file kept as bubbles.json.bak, both written whole.

#include <filesystem>
#include <string>
#include <vector>

#include "qrn-bubbles/manual.hpp"

namespace qrn {

inline constexpr const char* BUBBLES_FILE_NAME = "bubbles.json";
inline constexpr const char* BUBBLES_BACKUP_NAME = "bubbles.json.bak";

// The layout's warnings under the saved set.
ApiResult<std::vector<std::string>> api_save(EditorModel& model, const Placements& manual);

bool line_shown_as_subtitle(const EditorModel& model, std::string_view line_id);

// Removes the temporaries that a save killed part-way left in the folder.
void remove_save_leftovers(const std::filesystem::path& folder);

// Whether a regular file is there (a link is not followed); a folder or a
// link, or an entry that cannot be examined, is the Internal message.
ApiResult<bool> check_save_target(const std::filesystem::path& path);

} // namespace qrn
