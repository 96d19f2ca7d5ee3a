#pragma once
// The checking pass of numbering: finds what would make numbers ambiguous and
// gathers the numbers written in the script.

#include "qrn-script/numbering_counters.hpp"
#include "qrn-script/numbering_line.hpp"
#include "qrn-script/script.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrn {

struct CheckedNumbers {
    std::vector<ScriptDiagnostic> errors;
    std::uint32_t max_scene_written = 0;
    SceneMaxima max_line_written; // per scene written in a line ID, wherever the line stands
    BlockMaxima block_cuts;
    BlockMaxima block_notes;
};

CheckedNumbers check_numbers(const std::vector<ScriptPiece>& pieces);

} // namespace qrn
