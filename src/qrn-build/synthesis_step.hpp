#pragma once
// The step of a build that voices the lines of synthesised roles: it runs
// before the voice folder is scanned, so that the files it writes are taken
// like recorded ones, and it tells which lines it failed, whose older files
// must then not be used.
//
// The speech engines are not wired into this build yet: every line of a
// synthesised role counts as failed and is placed as silence.

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-config/config.hpp"
#include "qrn-script/script.hpp"

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>

namespace qrn {

// A dialogue line that carries an ID, with its item.
struct IdLine {
    LineId id;
    const item::Dialogue* line = nullptr;
};

struct SynthesisRequest {
    std::span<const IdLine> lines;  // every line with an ID, in script order
    std::filesystem::path voice_folder;
    bool voice_dir_given = false;   // --voice-dir was given
    const Config& config;
};

struct SynthesisOutcome {
    std::set<LineId> failed;
    std::size_t synthesized = 0;
    std::size_t matched = 0; // up to date with the synthesis record
};

// Whether any line asks for synthesis; only then does the step run.
bool needs_synthesis(std::span<const IdLine> lines);

// Runs the step. An error fails the build.
Result<SynthesisOutcome> run_synthesis_step(const SynthesisRequest& request, Reporter& log);

} // namespace qrn
