#pragma once
// The process environment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn::platform {

// The variable's value as UTF-8 (on Windows read from the wide environment);
// nullopt when it is not set, "" when it is set empty.
std::optional<std::string> environment_variable(std::string_view name);

// The program's arguments after its own path, as UTF-8: on POSIX `argv` as
// it is; on Windows read from the wide command line, since the C runtime's
// narrow copy holds only what the code page can.
std::vector<std::string> program_arguments(int argc, char** argv);

} // namespace qrn::platform
