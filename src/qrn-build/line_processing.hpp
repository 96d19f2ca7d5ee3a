#pragma once
// Every placed line that has a take, put in its scene's room by the voice
// processor. Lines are processed on several threads; the result is the same
// as on one, in placement order.

#include "qrn-audio/processor.hpp"
#include "qrn-build/takes.hpp"
#include "qrn-export/mix.hpp"
#include "qrn-timeline/placement.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace qrn {

// The role's definition from the section of the line's item, with the line's
// own offsets added, and the processed frames at the line's start. The
// samples of each processed line are released from `audio` once used. Lines
// without audio stay silent.
Result<std::vector<MixLine>> process_placed_lines(const Placement& placement, std::span<const FlatItem> items,
                                                  std::span<const SceneSection> sections, LineAudioMap& audio,
                                                  VoiceProcessor& processor, std::size_t workers);

} // namespace qrn
