#pragma once
// The script page: a read-only HTML view of a parsed script for the screen
// and for printing. Made in pieces, so that a long script's page need not be
// held whole; the caller writes them.

#include "qrn-script/script.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// Takes the page's pieces, in order.
using PageOutput = std::function<void(std::string_view)>;

// The page for `sections`, titled `title` (the script file's stem), handed
// to `out` piece by piece.
void write_script_html(std::string_view title, const std::vector<SceneSection>& sections, const PageOutput& out);
// The same page whole.
std::string write_script_html(std::string_view title, const std::vector<SceneSection>& sections);

// "&", "<", ">" and the double quote as entities; all else unchanged.
std::string escape_html(std::string_view text);

} // namespace qrn
