#pragma once
// Lets test failures show diagnostics as text.

#include "qrn-script/script.hpp"

#include <ostream>

namespace qrn {

inline void PrintTo(const ScriptDiagnostic& diagnostic, std::ostream* out)
{
    *out << diagnostic.line << ": " << diagnostic.message;
}

} // namespace qrn
