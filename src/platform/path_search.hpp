#pragma once
// Finding a program by its bare name along a search path, as the shell
// would, but never in the current folder. Texts are UTF-8.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn::platform {

// Pieces of PATHEXT split at every ';', in order, empty ones included.
std::vector<std::string> split_path_extensions(std::string_view pathext);

// The first candidate along `search_path` that is a regular file the user
// may run: in each folder the name itself, then the name followed by each
// extension in turn. Folders are separated by ':' on POSIX; on Windows by
// ';' outside double quotes, which are dropped. Empty and relative folders
// are skipped, so the current folder is never searched. A name that is
// empty or holds a '/' (on Windows also a '\' or a ':') is no bare name and
// finds nothing.
std::optional<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path,
                                                     const std::vector<std::string>& extensions = {});

// find_executable with each candidate judged by `is_runnable` instead of the
// file system, so that a search can be tried on made-up folders.
std::optional<std::filesystem::path> find_executable_if(
    std::string_view name, std::string_view search_path, const std::vector<std::string>& extensions,
    const std::function<bool(const std::filesystem::path&)>& is_runnable);

// A regular file, links followed.
bool is_file(const std::filesystem::path& path);
// A regular file, links followed, that the user may run (on Windows any
// regular file).
bool is_runnable_file(const std::filesystem::path& path);

// The extensions a bare name is tried with when PATHEXT is not set: ".EXE"
// on Windows, where a program file has one; none on POSIX.
std::vector<std::string> default_path_extensions();

// find_executable along PATH (the system's default path when PATH is not
// set: on Windows its system and Windows folders), with the extensions of
// PATHEXT where it is set; where it is not, none on POSIX and ".EXE" on
// Windows.
std::optional<std::filesystem::path> find_executable_on_path(std::string_view name);

} // namespace qrn::platform
