#pragma once
// Every line's take made ready for the mix: the one file the voice folder
// holds for the line, converted to 48 kHz, cut to its speech, normalised
// towards the target loudness and faded at its edges, through the work cache
// so that an unchanged take is never converted or measured twice. A line
// without a usable take is no error: it gets its problem, a warning, and
// later a placeholder of silence.
//
// A take is read once: its digest (the cache key) and its samples come from
// the same bytes, so a file replaced during the build can never be cached
// under the key of the file it replaced.

#include "qrn-base/log_lines.hpp"
#include "qrn-build/takes.hpp"
#include "qrn-build/voice_scan.hpp"
#include "qrn-build/work_cache.hpp"
#include "qrn-config/config.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The longest take file read: no usable take comes near it (a line is at
// most an hour long).
inline constexpr std::uint64_t MAX_TAKE_BYTES = 2ull << 30;

// The problem's name as messages and timeline.json write it.
std::string_view take_problem_name(TakeProblem problem);

// The file names of the paths, invalid sequences replaced.
std::vector<std::string> collect_file_names(std::span<const std::filesystem::path> paths);

// What one line's preparation gives.
struct LineTake {
    TakeSlot slot;
    TakeRecord record;
    std::optional<LineAudio> audio; // a usable take only
    LogLines log;                   // its messages, in order
    std::optional<Error> failure;   // the cache failed: the run fails after `log`
};

// One line: its candidate files from the scan, and whether its synthesis
// failed in this run.
LineTake prepare_line_take(LineId id, std::span<const std::filesystem::path> candidates, bool synthesis_failed,
                           WorkCache& cache, const VoiceConfig& voice, const NormalizeConfig& normalize);

struct PreparedTakes {
    TakeTable table;
    std::vector<TakeRecord> records; // one per line ID, in their order
    LineAudioMap audio;
};

// Every line ID in order, the lines' work spread over `workers` threads; the
// messages go to `log` in line order. cache.json is saved as finished lines
// come in (when a save is due) and once at the end. The error is the cache's.
Result<PreparedTakes> prepare_takes(std::span<const LineId> ids, const VoiceScan& scan,
                                    const std::set<LineId>& synthesis_failed, WorkCache& cache,
                                    const VoiceConfig& voice, const NormalizeConfig& normalize, Reporter& log,
                                    std::size_t workers);

} // namespace qrn
