#pragma once
// The project of `render` and the placement editor: the script's name,
// that it is a regular file and no link, the configuration, the folder's
// lock and the run log.

#include <filesystem>
#include <optional>
#include <string_view>

#include "qrn-cli/run_start.hpp"

namespace qrn {

// A failure is printed with `closing` after it and gives nothing.
std::optional<LoggedRun> open_project(const std::filesystem::path& script,
                                      const std::optional<std::filesystem::path>& config_path,
                                      std::string_view command, std::string_view closing);

} // namespace qrn
