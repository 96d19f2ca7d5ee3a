#pragma once
// Background-music planning: the start and stop cues become the stretches of
// music the mixer lays on the BGM track, each with the file it plays, when,
// and where it crossfades into the next. Apart from crossfades one BGM plays
// at a time: a new start ends the music that is playing. Times in seconds.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qrn-timeline/placement.hpp"

namespace qrn {

// How long a last stretch plays past the end when its file's length is unknown.
inline constexpr double UNKNOWN_BGM_LENGTH_S = 30.0;

// A file's own length in seconds, as its header gives it; none when the
// header cannot be read or names no rate.
using BgmLengthOf = std::function<std::optional<double>(const std::string& file)>;

// One stretch between cues.
struct BgmSegment {
    std::string file;
    double start_s = 0.0;
    double end_s = 0.0;
    bool ended_by_start = false; // by the next start cue, not by a stop or the end

    friend bool operator==(const BgmSegment&, const BgmSegment&) = default;
};

// One stretch as the mixer plays it.
struct BgmPlay {
    std::string file;
    double start_s = 0.0;
    double dur_s = 0.0;
    double fade_in_s = 0.0;
    double fade_out_s = 0.0;

    friend bool operator==(const BgmPlay&, const BgmPlay&) = default;
};

// The stretches to play, in the order of their start cues. `end_s` is where
// the dialogue and the placement end; `crossfade_s` the [bgm] setting. A
// stretch still open at or after `end_s` plays its file's own length.
std::vector<BgmPlay> plan_bgm_segments(std::span<const PlacedEvent> cues, double end_s, double crossfade_s,
                                       const BgmLengthOf& length_of);

// The stretches between the cues, zero-length ones dropped.
std::vector<BgmSegment> bgm_segments(std::span<const PlacedEvent> cues, double end_s, const BgmLengthOf& length_of);

// Whether each segment flows straight into the next: ended by a start cue at
// exactly the next segment's start.
std::vector<bool> bgm_join_flags(std::span<const BgmSegment> segments);

std::vector<BgmPlay> plan_bgm_crossfades(std::span<const BgmSegment> segments, double crossfade_s);

// One segment's play: up to half the crossfade (and a third of its own
// length) early when joined from the one before, as much late when joined
// to the next, fading over twice that.
BgmPlay bgm_crossfade_extents(const BgmSegment& segment, bool joined_from_previous, bool joins_next,
                              double crossfade_s);

} // namespace qrn
