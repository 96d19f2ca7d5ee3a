#pragma once
// The texts that `prompts` writes: one Markdown file per scene with a block
// per cut (the material file to make, its kind and length, a ready prompt
// for an image or video generator) and the index of every cut.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qrn-config/config.hpp"
#include "qrn-render/materials.hpp"
#include "qrn-timeline/cut_speakers.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn {

// end_ms − start_ms; 0 when negative.
std::int64_t cut_length_ms(const CutEntry& cut);
bool has_positive_length(const CutEntry& cut);
// Seconds to one decimal, a half tenth going up: 1250 gives "1.3".
std::string length_text(std::int64_t ms);

// The kind the cut's #visual names, if any.
std::optional<VisualKind> visual_kind(const CutEntry& cut);

// Who speaks during each cut of positive length (cast_in_interval), by cut.
using CutSpeakers = std::unordered_map<const CutEntry*, std::vector<const CastEntry*>>;
// The speakers of every such cut of the scenes, found in one sweep.
CutSpeakers speakers_of_cuts(const Timeline& timeline, std::span<const SceneEntry> scenes);

// The scene's file; nothing when the scene has no cut of positive length.
std::optional<std::string> scene_prompt_md(const Timeline& timeline, const SceneEntry& scene,
                                           const PromptsConfig& config);
// The same with the speakers found beforehand (for at least the scene's cuts).
std::optional<std::string> scene_prompt_md(const SceneEntry& scene, const PromptsConfig& config,
                                           const CutSpeakers& speakers);
std::string prompts_index_md(const Timeline& timeline, const MaterialResolution& materials);

} // namespace qrn
