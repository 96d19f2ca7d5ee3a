#pragma once
// Who speaks during a cut: the cast entries of the lines that overlap the
// cut's half-open interval (a line's start before the cut's end and the
// cut's start before the line's end), each entry once, in the order of the
// lines that first name it. A line whose cast has no entry adds nothing; the
// first entry of a name is the one taken.

#include <span>
#include <vector>

#include "qrn-timeline/timeline.hpp"

namespace qrn {

// The speakers of one cut.
std::vector<const CastEntry*> cast_in_interval(const Timeline& timeline, const CutEntry& cut);

// The speakers of many cuts at once, in the order of `cuts`. Cuts and lines
// are swept together in the order of their times, so the cost grows as
// n log n with the number of cuts and lines (plus what is returned); cuts
// that overlap one another, which no valid timeline holds, are looked up one
// by one.
std::vector<std::vector<const CastEntry*>> cast_in_intervals(const Timeline& timeline,
                                                             std::span<const CutEntry* const> cuts);

} // namespace qrn
