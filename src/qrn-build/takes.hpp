#pragma once
// What the preparation of the takes hands on: one record per line ID for the
// takes of timeline.json, and the finished audio of each usable take.

#include "qrn-build/cache_file.hpp"
#include "qrn-timeline/placement.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qrn {

// What was cut from the head and the tail of a usable take, in ms.
struct TakeTrim {
    std::int64_t head_ms = 0;
    std::int64_t tail_ms = 0;
    friend bool operator==(const TakeTrim&, const TakeTrim&) = default;
};

struct TakeRecord {
    std::optional<TakeTrim> trim;     // a usable take only
    std::string id;                   // the line ID in file form, S01_L001
    std::vector<std::string> files;   // the candidate file names, in scan order
    std::optional<TakeProblem> problem; // none for a usable take
    friend bool operator==(const TakeRecord&, const TakeRecord&) = default;
};

// A usable take, finished: mono 48 kHz, cut to its span, normalised, faded.
struct LineAudio {
    std::vector<float> samples;
    NormMeta norm;
    std::uint64_t source_length = 0; // samples of the whole resampled take
};

using LineAudioMap = std::map<LineId, LineAudio>;

} // namespace qrn
