#pragma once
// Carrying out a synthesis plan against the engines of a registry: the moves
// of up-to-date lines, the readiness of every engine the jobs need, the
// style checks of lines that chose their own style, then each job in script
// order (its moves, the engine's output into S01_L001.synth.tmp, the check
// and conversion of that output, the rename onto the voice file, its digest
// into the record). No failure stops the run: each is logged, and a failed
// job's files are put back where they were. An engine that let a request
// time out gets no further job in the run. A stop request puts the job in
// flight back as a failed one and starts no other.

#include "qrn-base/reporter.hpp"
#include "qrn-build/synth_plan.hpp"
#include "qrn-build/synth_record.hpp"
#include "qrn-engines/engine.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>

namespace qrn {

struct SynthOutcome {
    std::set<LineId> failed;     // jobs that left no recorded voice file
    std::size_t synthesized = 0; // jobs that did
    std::size_t matched = 0;     // the plan's up-to-date lines
    bool interrupted = false;    // a stop request ended the run early
};

// What steers a run besides its plan.
struct SynthRunControl {
    std::stop_token stop;
    // After a job, the record is saved when this much time has passed since
    // the last save, so that a run killed outright loses little of its work.
    std::chrono::milliseconds save_interval{3000};
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

// The paths that some job moves just before its synthesis.
std::set<std::filesystem::path> collect_job_move_sources(const SynthPlan& plan);

// Runs the plan; every success replaces its line's entry in `record`, which
// is saved into the voice folder during the run (see SynthRunControl) and at
// the end when the plan had jobs (a failed save at the end is a warning).
SynthOutcome run_synthesis(const SynthPlan& plan, SynthRecord& record, const EngineRegistry& registry,
                           const std::filesystem::path& voice_folder, Reporter& log,
                           const SynthRunControl& control = {});

// The moves of the up-to-date lines alone, as the run makes them first.
void move_matched_aside(const SynthPlan& plan, Reporter& log);

} // namespace qrn
