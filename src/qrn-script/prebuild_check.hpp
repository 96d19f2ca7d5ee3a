#pragma once
// The check a build runs on a parsed script before any work: what only the
// whole script shows (missing and repeated numbers, references to lines that
// are not there, silent scenes, mixed material kinds in one cut, unknown
// engines and engine parameters).

#include "qrn-script/script.hpp"

#include <vector>

namespace qrn {

struct ScriptCheck {
    std::vector<ScriptDiagnostic> errors;
    std::vector<ScriptDiagnostic> warnings;
};

// Walks the items of all sections as one sequence; changes nothing.
ScriptCheck check_script_for_build(const std::vector<SceneSection>& sections);

} // namespace qrn
