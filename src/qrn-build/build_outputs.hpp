#pragma once
// What a build leaves in the script folder for the user, and how it goes
// again: removed at the start of every build and after a failed one, so that
// the folder never holds a mixture of two builds' outputs.

#include "qrn-base/error.hpp"

#include <array>
#include <filesystem>
#include <string_view>

namespace qrn {

// Relative to the script folder, in the order they are removed.
inline constexpr std::array<std::string_view, 7> BUILD_OUTPUT_FILES = {
    "full_dialogue.wav",      "tracks/dialogue.wav",    "tracks/bgm.wav",           "tracks/se.wav",
    "timeline/timeline.json", "timeline/subtitles.srt", "timeline/timeline.fcpxml",
};
// Removed after the files when they are left empty.
inline constexpr std::array<std::string_view, 2> BUILD_OUTPUT_FOLDERS = {"tracks", "timeline"};

// Removes the output files (a missing one is fine), the temporaries that a
// killed run left while writing them, then the two folders when empty.
// Every file is tried; the first failure is returned, worded
// "{path}: {system error}".
Result<void> remove_build_outputs(const std::filesystem::path& script_folder);

// Moves output.mp4 to output.stale.mp4 (replacing that file): true when it
// was moved, false when there was none. A folder or a link of that name is
// an error and stays where it is.
Result<bool> retire_old_output(const std::filesystem::path& script_folder);

} // namespace qrn
