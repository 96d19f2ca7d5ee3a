#pragma once
// What `render` and the placement editor prepare before any output is
// written: the fresh timeline and its mix, the font, the tools and their
// versions, bubbles.json, the display items and their layout, the frame
// plans and the probed materials. Each warning is logged as it is found.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-video/material_probe.hpp"
#include "qrn-video/render_plan.hpp"

namespace qrn {

// The plan of the script's folder `folder`. In editor mode cuts without any
// material are allowed. Errors are the texts shown to the user; warnings
// logged before one stay logged. Nothing is written.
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
