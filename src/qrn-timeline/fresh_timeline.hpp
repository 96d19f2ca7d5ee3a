#pragma once
// The timeline of the last build, read back and held against the disk: the
// script must still be the one that was built (a changed one only earns a
// warning) and, when asked, full_dialogue.wav must be that build's mix and
// the length plausible.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn {

inline constexpr const char* TIMELINE_DIR = "timeline";
inline constexpr const char* TIMELINE_FILE_NAME = "timeline.json";
inline constexpr const char* MIX_FILE_NAME = "full_dialogue.wav";
// 24 hours; a timeline of exactly this length passes.
inline constexpr std::int64_t MAX_TIMELINE_MS = 86'400'000;

struct FreshTimeline {
    Timeline timeline;
    std::vector<std::string> warnings;
};

// The script path as given on the command line. Nothing is written; on an
// error the warnings found before it are dropped.
Result<FreshTimeline> load_fresh_timeline(const std::filesystem::path& script, bool check_audio);

} // namespace qrn
