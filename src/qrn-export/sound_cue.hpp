#pragma once
// The sound cues of a placed script as the mixer reads them: sound effects,
// and the starts and stops of the background music, at sample positions on
// the 48 kHz axis.

#include <cstdint>
#include <string>
#include <variant>

namespace qrn {

struct SeCue {
    std::string file; // the path text
    std::int64_t start = 0;
    double gain_db = 0.0;
};

struct BgmStartCue {
    std::string file;
    std::int64_t start = 0;
};

struct BgmStopCue {
    std::int64_t start = 0;
};

using SoundCue = std::variant<SeCue, BgmStartCue, BgmStopCue>;

inline std::int64_t cue_start(const SoundCue& cue)
{
    return std::visit([](const auto& c) { return c.start; }, cue);
}

} // namespace qrn
