#pragma once
// What the system's path joining puts between a folder and a name, for the
// tests whose expected paths are joined ones: "\" on Windows, "/" elsewhere.

#include <string>
#include <string_view>

namespace qrn::testing {

#ifdef _WIN32
inline constexpr std::string_view HOST_SEPARATOR = "\\";
#else
inline constexpr std::string_view HOST_SEPARATOR = "/";
#endif

// The folder's text followed by the separator, ready for a name.
inline std::string in_folder(std::string_view folder) { return std::string(folder) + std::string(HOST_SEPARATOR); }

} // namespace qrn::testing
