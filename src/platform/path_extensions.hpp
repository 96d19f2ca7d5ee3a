#pragma once
// The extensions that a bare program name is tried with when PATHEXT is
// not set.

#include <string>
#include <vector>

namespace qrn::platform {

// ".EXE" on Windows, where a program file has an extension; none elsewhere.
std::vector<std::string> default_path_extensions();

} // namespace qrn::platform
