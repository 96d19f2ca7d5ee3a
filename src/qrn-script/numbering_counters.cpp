/*
 * Keeps the per-scene counters that numbering raises before it hands out numbers.
 * prepare_scene_counters lifts a scene's cut and note maxima to the largest numbers already
 * written in its block. next_number then steps a counter by one until the uint32 range runs out,
 * and the caller reports numbering_limit_error.
 */
#include "qrn-script/numbering_counters.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace qrn {

void prepare_scene_counters(const BlockMaxima& block_cuts, const BlockMaxima& block_notes, SceneMaxima& cuts,
                            SceneMaxima& notes, std::uint32_t scene, std::size_t block)
{
    // Cut 1 is the scene's head and never handed out.
    const auto cut = cuts.try_emplace(scene, 1).first;
    // A scene already in the map with 0 is lifted to 1 here, because try_emplace keeps an existing
    // value.
    cut->second = std::max(cut->second, 1u);
    if (const auto it = block_cuts.find(block); it != block_cuts.end()) cut->second = std::max(cut->second, it->second);

    const auto note = notes.try_emplace(scene, 0).first;
    if (const auto it = block_notes.find(block); it != block_notes.end())
        note->second = std::max(note->second, it->second);
}

std::optional<std::uint32_t> next_number(std::uint32_t& counter)
{
    // Stops at the largest uint32 rather than letting ++ wrap to 0, which would give a number
    // already handed out.
    if (counter == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return ++counter;
}

std::vector<ScriptDiagnostic> numbering_limit_error(std::string_view kind)
{
    return {ScriptDiagnostic{fmt::format("{}が上限に達しました。これ以上採番できません", kind), 0}};
}

} // namespace qrn
