#pragma once
// The step of a build that voices the lines of synthesised roles. It runs
// before the voice folder is scanned, so that the files it writes are taken
// like recorded ones, and it tells which lines it failed, whose older files
// must then not be used. The engines of one step live in a registry built
// for it and shut down at its end; what the engine layer reports meanwhile
// is captured and written to the run log after the step's own lines.

#include "qrn-base/error.hpp"
#include "qrn-base/event_capture.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-build/synth_plan.hpp"
#include "qrn-build/synthesis_run.hpp"
#include "qrn-config/config.hpp"
#include "qrn-engines/discover.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace qrn {

struct SynthStepInput {
    SynthPlan plan;
    const EnginesConfig& engines;
    std::set<std::string> engines_used;
    Reporter& log;
    SynthRecord& record;
    std::filesystem::path voice_folder;
    DiscoveryProbe probe = system_probe();
    SynthRunControl control = {};
};

struct CapturedSynthesis {
    SynthOutcome outcome;
    std::vector<CapturedEvent> events; // in the order the engine layer gave them
};

// "エンジン {}: 接続先 {}、実行ファイル {}", or without an executable the line
// that only an engine already running will be tried.
std::string format_engine_line(std::string_view name, const std::optional<std::string>& exe,
                               const EnginesConfig& engines);

// Builds the registry, logs the engines the jobs use, runs the plan and
// shuts the engines down, all under the thread's current log subscriber.
SynthOutcome run_synthesis_step(SynthStepInput& input);

// The same with the engine layer's events captured.
CapturedSynthesis run_synthesis_captured(SynthStepInput& input);

struct SynthesisRequest {
    std::span<const IdLine> lines;  // every line with an ID, in script order
    std::filesystem::path voice_folder;
    bool voice_dir_given = false;   // --voice-dir was given
    const Config& config;
    std::function<std::string()> stamp = {}; // the backup names' time; none: now
};

// Whether any line asks for synthesis; only then does the step run.
bool needs_synthesis(std::span<const IdLine> lines);

// The voice folder's lock file: one synthesis at a time per voice folder,
// also for script folders that share one.
inline constexpr const char* VOICE_LOCK_FILE_NAME = ".quorvane.voices.lock";

// The build's synthesis: the voice folder locked, the record read, the plan
// made and logged, the voice folder made when a job needs it, the step run
// and its events and summary logged. An error (the voice folder unreadable,
// not creatable or locked by another run, a folder in the place of
// synth.json) fails the build. A stop signal
// during the step puts its work in order (the job in flight put back, the
// record saved, the engines released) and then fails the build as
// interrupted; the caller ends the program by the signal in the end.
Result<SynthOutcome> synthesise_for_build(const SynthesisRequest& request, Reporter& log);

} // namespace qrn
