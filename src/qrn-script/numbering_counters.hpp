#pragma once
// Counters shared by the two numbering passes.

#include "qrn-script/ids_record.hpp"
#include "qrn-script/script.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qrn {

// Block index (how many #paragraph blocks came before) to the largest number
// written in that block.
using BlockMaxima = std::unordered_map<std::size_t, std::uint32_t>;

// Raises the scene's cut and note maxima by the numbers written in the block,
// so that new numbers in it stay above them. Afterwards both maps hold `scene`.
void prepare_scene_counters(const BlockMaxima& block_cuts, const BlockMaxima& block_notes, SceneMaxima& cuts,
                            SceneMaxima& notes, std::uint32_t scene, std::size_t block);

// The counter's next number, or nullopt when it already holds the largest one.
std::optional<std::uint32_t> next_number(std::uint32_t& counter);

// The error that ends a run when a kind of number has no number left.
std::vector<ScriptDiagnostic> numbering_limit_error(std::string_view kind);

} // namespace qrn
