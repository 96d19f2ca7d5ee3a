#include "qrn-engines/discover.hpp"

#include "platform/environment.hpp"
#include "platform/path_text.hpp"
#include "platform/fs.hpp"
#include "platform/path_search.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

constexpr std::string_view voicevox_vvpp_folders[] = {"voicevox", "vvpp-engines",
                                                      "VOICEVOX_Engine+074fc39e-678b-4c13-8916-ffca8d505d1d"};
constexpr std::string_view voicevox_program_files_folders[] = {"VOICEVOX", "vv-engine"};
constexpr std::string_view voicevox_local_programs_folders[] = {"Programs", "VOICEVOX", "vv-engine"};
constexpr std::string_view aivis_program_files_folders[] = {"AivisSpeech", "AivisSpeech-Engine"};
constexpr std::string_view aivis_local_programs_folders[] = {"Programs", "AivisSpeech", "AivisSpeech-Engine"};

constexpr std::string_view candidate_file_name = "run.exe";

std::filesystem::path absolute_from(const std::filesystem::path& path, const DiscoveryProbe& probe)
{
    if (platform::is_absolute_path(path)) return path;
    const std::filesystem::path current = probe.current_folder();
    return current.empty() ? path : current / path;
}

// The bare name along PATH; nothing when PATH is unset.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const DiscoveryProbe& probe)
{
    const auto search_path = probe.variable("PATH");
    if (!search_path) return std::nullopt;
    const auto pathext = probe.variable("PATHEXT");
    const auto extensions = pathext ? platform::split_path_extensions(*pathext) : probe.extensions_without_pathext;
    return platform::find_executable_if(name, *search_path, extensions, probe.is_runnable);
}

std::span<const InstallLocation> install_locations(std::string_view name)
{
    if (name == "voicevox") return VOICEVOX_INSTALL_LOCATIONS;
    if (name == "aivis") return AIVIS_INSTALL_LOCATIONS;
    return {};
}

// The configured executable when it names a file, as an absolute path.
std::optional<std::filesystem::path> configured_file(const std::string& exe_path, const DiscoveryProbe& probe)
{
    if (is_path_text(exe_path)) {
        const auto path = absolute_from(path_from_utf8(exe_path), probe);
        if (probe.is_file(path)) return path;
        return std::nullopt;
    }
    return find_on_path(exe_path, probe);
}

} // namespace

const std::array<InstallLocation, 4> VOICEVOX_INSTALL_LOCATIONS{{
    {"APPDATA", voicevox_vvpp_folders},
    {"LOCALAPPDATA", voicevox_vvpp_folders},
    {"ProgramFiles", voicevox_program_files_folders},
    {"LOCALAPPDATA", voicevox_local_programs_folders},
}};

const std::array<InstallLocation, 2> AIVIS_INSTALL_LOCATIONS{{
    {"ProgramFiles", aivis_program_files_folders},
    {"LOCALAPPDATA", aivis_local_programs_folders},
}};

DiscoveryProbe system_probe()
{
    return DiscoveryProbe{
        platform::environment_variable,
        [](const std::filesystem::path& path) { return platform::is_file(path); },
        [](const std::filesystem::path& path) { return platform::is_runnable_file(path); },
        [] {
            auto current = platform::current_directory();
            return current ? *current : std::filesystem::path();
        },
        platform::default_path_extensions(),
    };
}

bool is_path_text(std::string_view exe_text)
{
    return exe_text.find('/') != std::string_view::npos || exe_text.find('\\') != std::string_view::npos;
}

std::optional<std::filesystem::path> engine_candidate_path(const InstallLocation& row, const DiscoveryProbe& probe)
{
    const auto base = probe.variable(row.env_var);
    if (!base || base->empty()) return std::nullopt;
    std::filesystem::path candidate = path_from_utf8(*base);
    if (!platform::is_absolute_path(candidate)) return std::nullopt;
    for (const std::string_view folder : row.folders) candidate /= path_from_utf8(folder);
    return candidate / path_from_utf8(candidate_file_name);
}

std::optional<std::string> resolve_engine_exe(std::string_view name, const std::optional<std::string>& exe_path,
                                              const DiscoveryProbe& probe)
{
    const auto rows = install_locations(name);
    if (rows.empty()) return exe_path;
    std::vector<std::filesystem::path> candidates;
    for (const InstallLocation& row : rows)
        if (auto candidate = engine_candidate_path(row, probe)) candidates.push_back(std::move(*candidate));

    if (exe_path) {
        // A bare name is reported as configured; its start finds it along PATH again.
        if (auto found = configured_file(*exe_path, probe))
            return is_path_text(*exe_path) ? path_to_utf8(*found) : *exe_path;
        log::emitf(log::Level::Warn, engine_log::discover,
                   "[{}] exe_path が見つかりません。インストール済みのエンジンを探します: {}", name, *exe_path);
    }
    for (const auto& candidate : candidates) {
        if (!probe.is_file(candidate)) continue;
        const std::string text = path_to_utf8(candidate);
        log::emitf(log::Level::Info, engine_log::discover, "[{}] エンジンの実行ファイルを自動検出しました: {}", name,
                   text);
        return text;
    }
    return exe_path;
}

std::optional<std::filesystem::path> launch_path(std::string_view exe_text, const DiscoveryProbe& probe)
{
    if (is_path_text(exe_text)) return absolute_from(path_from_utf8(exe_text), probe);
    return find_on_path(exe_text, probe);
}

} // namespace qrn
