#pragma once
// The `render` subcommand: a built script folder becomes output.mp4. The
// overlay pictures, the cut encodes, the join and the mux happen in
// work/render/seg; every cut and the result are checked, the sound against
// full_dialogue.wav, and only then is output.mp4 replaced. Any failure
// before that leaves the previous output.mp4 as it was.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qrn-base/error.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config.hpp"
#include "qrn-video/frames.hpp"

namespace qrn {

// Wall-clock time of each step of one render. The cut probes and the mix's
// encode run beside the encodes; the probes' time is the sum of their runs.
struct RenderTimes {
    std::chrono::nanoseconds prepare{0};
    std::chrono::nanoseconds overlays{0};
    std::chrono::nanoseconds encodes{0};
    std::chrono::nanoseconds cut_probes{0};
    std::chrono::nanoseconds join{0};
    std::chrono::nanoseconds audio_encode{0};
    std::chrono::nanoseconds mux{0};
    std::chrono::nanoseconds output_probe{0};
    std::chrono::nanoseconds audio_check{0};
};

// Success: true when the run stopped on subtitle problems and wrote nothing,
// false when output.mp4 was written. Failure: the text to report.
using RenderOutcome = Result<bool>;

// The body of the command for the script in `folder`, logging to `log`.
// `times`, when given, receives the time of each step.
RenderOutcome render_video(const std::filesystem::path& script, const RenderConfig& render,
                           const std::filesystem::path& folder, RunLog& log, RenderTimes* times = nullptr);

// Logs `message`, then moves the verified `temp` onto `output`, unless the
// log could not be written.
RenderOutcome replace_output(RunLog& log, const std::filesystem::path& temp, const std::filesystem::path& output,
                             std::string_view message);

// Keeps "{cut}: {error}" for cut `index` unless a failure is kept already.
void first_segment_error(std::optional<std::string>& kept, std::span<const CutFrames> cuts, std::size_t index,
                         std::string_view error);

// The path made absolute against `base`, as text.
std::string absolute_path_text(const std::filesystem::path& base, const std::filesystem::path& path);

} // namespace qrn
