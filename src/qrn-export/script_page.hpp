#pragma once
// The script page: a read-only HTML view of a parsed script for the screen
// and for printing. Built whole in memory; the caller writes it.

#include "qrn-script/script.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The page for `sections`, titled `title` (the script file's stem).
std::string write_script_html(std::string_view title, const std::vector<SceneSection>& sections);

// "&", "<", ">" and the double quote as entities; all else unchanged.
std::string escape_html(std::string_view text);

} // namespace qrn
