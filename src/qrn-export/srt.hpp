#pragma once
// timeline/subtitles.srt: one SubRip cue per placed dialogue line, in time
// order, with the line's text as it is shown. Line feeds only.

#include "qrn-timeline/placement.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace qrn {

// "HH:MM:SS,mmm"; the hours take as many digits as they need.
std::string srt_time(std::int64_t ms);

// The whole file's text; empty when there are no lines.
std::string write_srt(std::span<const PlacedLine> lines);

} // namespace qrn
