#include "qrn-script/script.hpp"

#include <fmt/format.h>

namespace qrn {

std::string format_diagnostic(const ScriptDiagnostic& diagnostic)
{
    if (diagnostic.line == 0) return diagnostic.message;
    return fmt::format("{} 行目: {}", diagnostic.line, diagnostic.message);
}

CastDef CastDef::with_line_offsets(const std::unordered_map<std::string, double>& params) const
{
    CastDef out = *this;
    for (const auto& [key, value] : params) {
        if (key == "pan") out.pan += value;
        else if (key == "distance") out.distance += value;
        else if (key == "volume") out.volume += value;
        else if (key == "height") out.height_offset += value;
    }
    return out;
}

} // namespace qrn
