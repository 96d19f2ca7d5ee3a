#pragma once
// The list files ffmpeg's concat demuxer reads in the render work folder: a
// cut's overlay stills with their durations, and the cut files of the join.
// They name only files of the work folder that the program made itself;
// any other name is refused, so that nothing the user wrote can reach a list.

#include "qrn-base/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrn {

// "cut_0001.mp4" and "ovl_0001.txt" for the n-th cut, counted from 1; at least
// four digits.
std::string segment_file_name(std::size_t n);
std::string overlay_list_name(std::size_t n);

// A name the lists may hold: letters, digits, '_', '-' and '.', not starting
// with '.'.
bool is_plain_work_name(std::string_view name);

// One overlay still of a cut: shown from `offset` frames into the cut on.
struct OverlayListEntry {
    std::int64_t offset = 0;
    std::string file;

    friend bool operator==(const OverlayListEntry&, const OverlayListEntry&) = default;
};

// The ffconcat list of a cut's stills (offsets rising, the first 0): each
// switch half a frame before its frame, to the microsecond, the last still
// named again without a duration.
Result<std::string> overlay_concat_list(std::span<const OverlayListEntry> entries, std::int64_t frame_count,
                                        std::uint32_t fps);

// The join list: "file '<name>'" per cut file, in order.
Result<std::string> segment_concat_list(std::span<const std::string> names);

} // namespace qrn
