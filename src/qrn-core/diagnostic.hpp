#pragma once
// One problem found in a script: its message and the line it is about.

#include <cstddef>
#include <string>

namespace qrn {

struct ScriptDiagnostic {
    std::string message;
    std::size_t line = 0; // counted from 1; 0 when the problem has no line

    friend bool operator==(const ScriptDiagnostic&, const ScriptDiagnostic&) = default;
};

} // namespace qrn
