#pragma once
// The example made ready to render with ffmpeg for Windows, as
// scripts/demo.sh makes it (materials drawn by ffmpeg, a cut left without
// one), and the checks of its render: the video verified by an ffprobe run
// of the test's own.

#include <filesystem>
#include <string>

#include "program_run.hpp"

namespace qrn::testing {

// Where ffmpeg.exe and ffprobe.exe are; empty when they are, else what is missing.
std::string windows_render_tools_missing();

// The stand-ins at half the size in `folder`: stills, a clip that loops, one
// that holds its last frame, a JPEG, the last cut without any, and a default
// image; then the settings that render them small and fast added to its
// quorvane.toml. ffmpeg runs in `working`. Empty when all went well,
// otherwise what failed.
std::string prepare_demo_render(const std::filesystem::path& folder, const std::filesystem::path& working);

// A render of that example has the warnings and the report it must have,
// and the output.mp4 it wrote in `folder` holds the whole example.
void check_demo_render(const ProgramRun& rendered, const std::filesystem::path& folder);

} // namespace qrn::testing
