#pragma once
// The files a build writes once its mix is made: the three stems and
// full_dialogue.wav, then timeline/timeline.json, the SRT subtitles and the
// FCPXML project, each whole or not at all.

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-build/build_steps.hpp"
#include "qrn-build/timeline_document.hpp"
#include "qrn-export/mix.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace qrn {

struct BuildFiles {
    const BuildRequest& request;
    const Config& config;
    const BuildInputs& inputs;
    const Placement& placement;
    std::span<const TakeRecord> takes;
    const LineAudioInfos& line_audio;
};

// Writes everything in order, the first failure ending it; the tracks are
// released as they are written. Returns the length of the master in frames.
Result<std::int64_t> write_build_files(const BuildFiles& files, MixedTracks mixed, Reporter& log,
                                       const std::function<void(std::string_view)>& on_stage);

} // namespace qrn
