#pragma once
// Carrying out a synthesis plan against the engines of a registry: the moves
// of up-to-date lines, the readiness of every engine the jobs need, the
// style checks of lines that chose their own style, then each job in script
// order (its moves, the engine's output into S01_L001.synth.tmp, the check
// and conversion of that output, the rename onto the voice file, its digest
// into the record). No failure stops the run: each is logged, and a failed
// job's files are put back where they were.

#include "qrn-base/reporter.hpp"
#include "qrn-build/synth_plan.hpp"
#include "qrn-build/synth_record.hpp"
#include "qrn-engines/engine.hpp"

#include <cstddef>
#include <filesystem>
#include <set>

namespace qrn {

struct SynthOutcome {
    std::set<LineId> failed;     // jobs that left no recorded voice file
    std::size_t synthesized = 0; // jobs that did
    std::size_t matched = 0;     // the plan's up-to-date lines
};

// The paths that some job moves just before its synthesis.
std::set<std::filesystem::path> collect_job_move_sources(const SynthPlan& plan);

// Runs the plan; every success replaces its line's entry in `record`, which
// is saved into the voice folder at the end when the plan had jobs (a
// failed save is a warning).
SynthOutcome run_synthesis(const SynthPlan& plan, SynthRecord& record, const EngineRegistry& registry,
                           const std::filesystem::path& voice_folder, Reporter& log);

// The moves of the up-to-date lines alone, as the run makes them first.
void move_matched_aside(const SynthPlan& plan, Reporter& log);

} // namespace qrn
