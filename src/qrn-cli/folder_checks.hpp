#pragma once
// The tests that protect the script folder and the user's files before a
// subcommand reads or writes anything there.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "qrn-base/error.hpp"
#include "qrn-base/path_ops.hpp"

namespace qrn {

// What the tool writes directly into the script folder.
inline constexpr std::array<std::string_view, 8> RESERVED_SCRIPT_NAMES = {
    "full_dialogue.wav", "Process.log", "output.mp4", "output.stale.mp4",
    "bubbles.json",      "bubbles.json.bak", ".quorvane.lock", "prompts",
};
inline constexpr std::array<std::string_view, 3> OUTPUT_DIRS = {"work", "tracks", "timeline"};
inline constexpr std::array<std::string_view, 3> WORK_SUBDIRS = {"resampled", "lines", "lines_prefade"};
inline constexpr std::string_view DEFAULT_VOICE_DIR = "voices";

// The script's file name must not be one the tool writes (ASCII case ignored).
Result<void> check_script_name(const std::filesystem::path& script);
// The script path itself must not be a link.
Result<void> check_script_not_link(const std::filesystem::path& script);
// The script path is no link and names something that exists.
Result<void> check_script_file(const std::filesystem::path& script);
// The folder the tool really writes into for this script: the script's folder
// resolved by the file system, so that a "lnk/.." is checked where it leads.
std::filesystem::path resolved_script_folder(const std::filesystem::path& script, const std::filesystem::path& base);
// `relative` ("work/lines") below the resolved script folder must be neither
// a link nor lead out of the folder.
Result<void> check_dir_inside(const std::filesystem::path& folder, std::string_view relative);
// The layout test of a build: the script's name, the voice folder apart from
// the output folders, and the output, cache and default voice folders inside.
Result<void> check_work_layout(const std::filesystem::path& script, const std::optional<std::filesystem::path>& voice_dir,
                               const std::filesystem::path& base);

} // namespace qrn
