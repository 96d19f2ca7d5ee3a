#pragma once
// Which executable starts a VOICEVOX-style engine that does not answer: the
// configured one when it names a file (directly, or as a bare name along
// PATH), else the first of the engine's install locations that holds one,
// else the configured text as it is. A path found is given absolute, a
// bare name found along PATH as configured (the start finds it there
// again); the current folder is never searched.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// One install location: the variable that gives a base folder and the
// folders below it; the candidate is base/folders.../run.exe.
struct InstallLocation {
    std::string_view env_var;
    std::span<const std::string_view> folders;
};

extern const std::array<InstallLocation, 4> VOICEVOX_INSTALL_LOCATIONS;
extern const std::array<InstallLocation, 2> AIVIS_INSTALL_LOCATIONS;

// What discovery asks of the system, so that it can be tried on made-up
// environments and files.
struct DiscoveryProbe {
    // nullopt when unset, "" when set empty.
    std::function<std::optional<std::string>(std::string_view)> variable;
    // A regular file, links followed.
    std::function<bool(const std::filesystem::path&)> is_file;
    // A regular file that the user may run.
    std::function<bool(const std::filesystem::path&)> is_runnable;
    std::function<std::filesystem::path()> current_folder;
    // What a bare name is tried with when PATHEXT is not set.
    std::vector<std::string> extensions_without_pathext;
};

DiscoveryProbe system_probe();

// A text holding '/' or '\' names a path; any other is a bare command name.
bool is_path_text(std::string_view exe_text);

// The row's candidate, or nullopt when its variable is unset, empty or not
// an absolute path (a relative base would make the current folder decide
// what runs).
std::optional<std::filesystem::path> engine_candidate_path(const InstallLocation& row, const DiscoveryProbe& probe);

// The executable of the named engine. For "voicevox" and "aivis": the
// configured path when it is a file (made absolute), a bare name as it is
// when it finds a file along PATH, else (with a WARN when something was
// configured) the first install candidate that exists (with an INFO line),
// else the configured text unchanged, else nothing. Any other name:
// `exe_path` unchanged, with no test.
std::optional<std::string> resolve_engine_exe(std::string_view name, const std::optional<std::string>& exe_path,
                                              const DiscoveryProbe& probe);

// The file that starting `exe_text` runs: a path text taken from the current
// folder, or what a bare name finds along PATH (empty and relative entries
// skipped; nothing when PATH is unset). nullopt when a bare name is found
// nowhere.
std::optional<std::filesystem::path> launch_path(std::string_view exe_text, const DiscoveryProbe& probe);

} // namespace qrn
