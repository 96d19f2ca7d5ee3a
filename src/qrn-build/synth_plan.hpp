#pragma once
// Before takes are matched, every line of a synthesised role must have a
// voice file that is the tool's own, current synthesis. The plan compares
// each such line with its synth.json entry and with what lies in the voice
// folder, and decides: up to date (use the file), or synthesise (after
// moving whatever is in the way into backup/). It only decides and names;
// nothing is moved here.

#include "qrn-base/error.hpp"
#include "qrn-build/backup_moves.hpp"
#include "qrn-build/synth_record.hpp"
#include "qrn-engines/engine.hpp"
#include "qrn-script/script.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// A dialogue line that carries an ID, with its item.
struct IdLine {
    LineId id;
    const item::Dialogue* line = nullptr;
};

struct SynthJob {
    std::filesystem::path target; // voice folder / S01_L001.wav
    std::string text;             // the reading when the line has one
    std::string engine;
    SynthRequest request;
    std::string params_hash;
    // Moved into backup/ just before the synthesis: the target first when it
    // is replaced, then the line's other files in scan order.
    std::vector<std::filesystem::path> move_sources;
    LineId line_id;
    bool style_override = false; // the line chose its own style: checked first
};

struct SynthPlan {
    std::vector<SynthJob> jobs;   // in script order
    std::vector<BackupMove> moves; // every move, in planning order
    std::vector<std::string> warnings;
    std::size_t matched = 0;      // lines found up to date
};

// The plan for the lines (in script order) against the voice folder and the
// record. `stamp` is the run's compact UTC time, the same in every backup
// name. Fails when the folder cannot be scanned or a present target read
// ("{} を読めません").
Result<SynthPlan> plan_synthesis(std::span<const IdLine> lines, const std::filesystem::path& voice_folder,
                                 const SynthRecord& record, std::string_view stamp, bool allow_flac);

} // namespace qrn
