#pragma once
// The process environment.

#include <optional>
#include <string>
#include <string_view>

namespace qrn::platform {

// The variable's value as UTF-8 (on Windows read from the wide environment);
// nullopt when it is not set, "" when it is set empty.
std::optional<std::string> environment_variable(std::string_view name);

} // namespace qrn::platform
