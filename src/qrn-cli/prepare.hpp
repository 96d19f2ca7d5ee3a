#pragma once
// The start that `render` and the placement editor share: the project opened
// with its lock and run log, then everything the video needs prepared before
// any output is written, each warning logged as it is found.

#include <filesystem>
#include <optional>
#include <string_view>

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-cli/run_start.hpp"
#include "qrn-config/config.hpp"
#include "qrn-video/material_probe.hpp"
#include "qrn-video/render_plan.hpp"

namespace qrn {

// The script's name, that it is a regular file and no link, the
// configuration, the folder's lock and the run log. A failure is printed
// with `closing` after it and gives nothing.
std::optional<LoggedRun> open_project(const std::filesystem::path& script,
                                      const std::optional<std::filesystem::path>& config_path,
                                      std::string_view command, std::string_view closing);

// The plan of the script's folder `folder`: the fresh timeline and its mix,
// the font, the tools and their versions, bubbles.json, the display items
// and their layout, the frame plans and the materials. In editor mode cuts
// without any material are allowed. Errors are the texts shown to the user;
// warnings logged before one stay logged.
Result<RenderPlan> prepare_render(const std::filesystem::path& script, const RenderConfig& render,
                                  const std::filesystem::path& folder, bool editor_mode, Reporter& log);

// The default image of the configuration: its path (relative to the script
// folder unless absolute) and its kind by extension; none when unset.
Result<std::optional<DefaultImage>> default_image_of(const RenderConfig& render, const std::filesystem::path& folder);

// bubbles.json of the folder in screen pixels; empty when there is no such
// file. Any other failure to look at it is an error, never an empty set.
Result<Placements> read_manual_placements(const std::filesystem::path& folder, std::uint32_t width,
                                          std::uint32_t height);

} // namespace qrn
