#pragma once
// Numbering for the `number` subcommand: gives every unnumbered scene heading,
// cut, stage direction and dialogue line of the script bodies a new number,
// above every number the script or the ID record knows, changing no other byte.

#include "qrn-script/ids_record.hpp"
#include "qrn-script/script.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

struct Renumbered {
    std::string text;
    IdsRecord ids; // the record to write back
    std::vector<ScriptDiagnostic> warnings;
    std::size_t lines = 0;  // dialogue lines given a new ID
    std::size_t scenes = 0; // #paragraph lines given a new scene number
    std::size_t cuts = 0;
    std::size_t notes = 0;
};

// On any error only the errors come back, in line order; nothing is to be written.
std::expected<Renumbered, std::vector<ScriptDiagnostic>> renumber_script(std::string_view text,
                                                                         const IdsRecord& record);

} // namespace qrn
