#pragma once
// How each system writes a search path and tells a bare program name from
// a path; the search itself is shared.

#include <string>
#include <string_view>
#include <vector>

namespace qrn::platform::search_rules {

// Splits at every `separator`; empty pieces are kept.
std::vector<std::string> split_keeping_empty(std::string_view text, char separator);

// The search path's entries in order, empty ones included.
std::vector<std::string> folders(std::string_view search_path);
// A name to look for along the search path rather than a path of its own.
bool is_bare_name(std::string_view name);
// What is searched when PATH is not set.
std::string default_search_path();
// The extensions tried when PATHEXT is not set.
std::vector<std::string> default_extensions();

} // namespace qrn::platform::search_rules
