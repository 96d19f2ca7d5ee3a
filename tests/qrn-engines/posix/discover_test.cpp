// Finding an engine's executable, in POSIX paths and PATH lists.

#include "qrn-engines/discover.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "../../platform/child_support.hpp"
#include "engine_test_support.hpp"

namespace qrn {
namespace {

using testing::info;
using testing::warn;

const std::string vvpp_tail = "voicevox/vvpp-engines/VOICEVOX_Engine+074fc39e-678b-4c13-8916-ffca8d505d1d/run.exe";

struct MadeUpSystem {
    std::map<std::string, std::string> variables;
    std::set<std::string> files;    // regular files
    std::set<std::string> runnable; // files that may be run (also files)
    std::vector<std::string> extensions_without_pathext{};

    DiscoveryProbe probe() const
    {
        return DiscoveryProbe{
            [this](std::string_view name) -> std::optional<std::string> {
                const auto found = variables.find(std::string(name));
                if (found == variables.end()) return std::nullopt;
                return found->second;
            },
            [this](const std::filesystem::path& path) { return files.contains(path.string()) || runnable.contains(path.string()); },
            [this](const std::filesystem::path& path) { return runnable.contains(path.string()); },
            [] { return std::filesystem::path("/work/project"); },
            extensions_without_pathext,
        };
    }
};

struct DiscoveryCase {
    const char* what;
    std::string name;
    std::optional<std::string> exe_path;
    MadeUpSystem system;
    std::optional<std::string> expected;
    std::vector<CapturedEvent> events;
};

std::string not_found_warning(const std::string& name, const std::string& exe)
{
    return fmt::format("[{}] exe_path が見つかりません。インストール済みのエンジンを探します: {}", name, exe);
}

std::string found_info(const std::string& name, const std::string& path)
{
    return fmt::format("[{}] エンジンの実行ファイルを自動検出しました: {}", name, path);
}

TEST(ResolveEngineExe, Table)
{
    const std::string vv_local = "/home/u/Local/Programs/VOICEVOX/vv-engine/run.exe";
    const std::vector<DiscoveryCase> cases{
        {"existing absolute path: as it is, nothing logged",
         "voicevox", "/opt/vv/run", {{{"LOCALAPPDATA", "/home/u/Local"}}, {"/opt/vv/run", vv_local}, {}}, "/opt/vv/run", {}},
        {"relative path with a separator: from the current folder",
         "voicevox", "engine/run", {{}, {"/work/project/engine/run"}, {}}, "/work/project/engine/run", {}},
        {"missing path, nothing installed: the configured text after a warning",
         "aivis", "/opt/none/run", {}, "/opt/none/run", {warn(not_found_warning("aivis", "/opt/none/run"))}},
        {"a backslash makes a path too", "voicevox", "C:\\VOICEVOX\\run.exe", {{{"PATH", "/bin"}}, {}, {"/bin/C:\\VOICEVOX\\run.exe"}},
         "C:\\VOICEVOX\\run.exe", {warn(not_found_warning("voicevox", "C:\\VOICEVOX\\run.exe"))}},
        {"a folder is no file: the install locations are tried",
         "voicevox", "/opt/vv", {{{"LOCALAPPDATA", "/home/u/Local"}}, {vv_local}, {}}, vv_local,
         {warn(not_found_warning("voicevox", "/opt/vv")), info(found_info("voicevox", vv_local))}},
        {"bare name found after empty, relative and missing PATH entries: the name as configured",
         "voicevox", "run",
         {{{"PATH", ":rel:/missing:/opt/vv"}}, {}, {"/work/project/run", "rel/run", "/work/project/rel/run", "/opt/vv/run"}},
         "run", {}},
        {"bare name: a file that may not be run does not count, a later one that may does",
         "voicevox", "run", {{{"PATH", "/a:/b"}}, {"/a/run"}, {"/b/run"}}, "run", {}},
        {"bare name: files that may not be run find nothing",
         "voicevox", "run", {{{"PATH", "/a:/b"}}, {"/a/run", "/b/run"}, {}}, "run", {warn(not_found_warning("voicevox", "run"))}},
        {"bare name with PATHEXT: the name, then each extension",
         "voicevox", "run", {{{"PATH", "/opt/vv"}, {"PATHEXT", ".COM;.EXE"}}, {}, {"/opt/vv/run.EXE"}}, "run", {}},
        {"bare name without PATHEXT where programs have extensions: the name, then .EXE",
         "voicevox", "run", {{{"PATH", "/opt/vv"}}, {}, {"/opt/vv/run.EXE"}, {".EXE"}}, "run", {}},
        {"bare name without PATHEXT elsewhere: the name alone",
         "voicevox", "run", {{{"PATH", "/opt/vv"}}, {}, {"/opt/vv/run.EXE"}}, "run",
         {warn(not_found_warning("voicevox", "run"))}},
        {"PATHEXT with a last empty piece: the name is tried again, the default is not used",
         "voicevox", "run", {{{"PATH", "/opt/vv"}, {"PATHEXT", ".COM;"}}, {}, {"/opt/vv/run.EXE"}, {".EXE"}}, "run",
         {warn(not_found_warning("voicevox", "run"))}},
        {"bare name without PATH: no search",
         "voicevox", "run", {{}, {}, {"/usr/bin/run"}}, "run", {warn(not_found_warning("voicevox", "run"))}},
        {"nothing configured, nothing installed: nothing, silently", "voicevox", std::nullopt, {}, std::nullopt, {}},
        {"install rows in order: an unset or missing one is passed over",
         "voicevox", std::nullopt,
         {{{"APPDATA", "/home/u/Roaming"}, {"LOCALAPPDATA", "/home/u/Local"}}, {vv_local}, {}}, vv_local,
         {info(found_info("voicevox", vv_local))}},
        {"the first install row that exists wins",
         "voicevox", std::nullopt,
         {{{"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}}, {"/r/" + vvpp_tail, "/l/" + vvpp_tail}, {}}, "/r/" + vvpp_tail,
         {info(found_info("voicevox", "/r/" + vvpp_tail))}},
        {"an empty or relative base folder drops its row",
         "voicevox", std::nullopt,
         {{{"APPDATA", ""}, {"LOCALAPPDATA", "Local"}},
          {"/work/project/" + vvpp_tail, vvpp_tail, "/work/project/Local/Programs/VOICEVOX/vv-engine/run.exe"}, {}},
         std::nullopt, {}},
        {"aivis has rows of its own",
         "aivis", std::nullopt,
         {{{"ProgramFiles", "/pf"}, {"LOCALAPPDATA", "/l"}},
          {"/pf/AivisSpeech/AivisSpeech-Engine/run.exe", "/l/Programs/AivisSpeech/AivisSpeech-Engine/run.exe"}, {}},
         "/pf/AivisSpeech/AivisSpeech-Engine/run.exe", {info(found_info("aivis", "/pf/AivisSpeech/AivisSpeech-Engine/run.exe"))}},
        {"xtts: as configured, never tested", "xtts", "python", {}, "python", {}},
        {"xtts without one: nothing", "xtts", std::nullopt, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::CapturedEvents events;
        EXPECT_EQ(resolve_engine_exe(c.name, c.exe_path, c.system.probe()), c.expected);
        EXPECT_EQ(events.take(), c.events);
    }
}

TEST(LaunchPath, PathsFromTheCurrentFolderNamesAlongPath)
{
    MadeUpSystem system{{{"PATH", ":.:/usr/bin"}}, {}, {"/usr/bin/python", "/work/project/python"}};
    EXPECT_EQ(launch_path("python", system.probe()), std::filesystem::path("/usr/bin/python"));
    EXPECT_EQ(launch_path("./engine", system.probe()), std::filesystem::path("/work/project/./engine"));
    EXPECT_EQ(launch_path("/opt/engine", system.probe()), std::filesystem::path("/opt/engine"));
    EXPECT_EQ(launch_path("missing", system.probe()), std::nullopt);
    system.variables.clear();
    EXPECT_EQ(launch_path("python", system.probe()), std::nullopt);
}

TEST(ResolveEngineExe, OnRealFiles)
{
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "local/Programs/VOICEVOX/vv-engine");
    const auto engine = testing::write_script(dir / "bin/my-engine", "exit 0");
    const auto installed = testing::write_script(dir / "local/Programs/VOICEVOX/vv-engine/run.exe", "exit 0");
    testing::write_file(dir / "bin/not-runnable", "");
    testing::ScopedEnv path("PATH", "relative::" + (dir / "bin").string());
    testing::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    testing::ScopedEnv roaming("APPDATA", std::nullopt);
    testing::ScopedEnv pathext("PATHEXT", std::nullopt);

    testing::CapturedEvents events;
    // A bare name is reported as configured; the start runs what it finds.
    EXPECT_EQ(resolve_engine_exe("voicevox", "my-engine", system_probe()), "my-engine");
    EXPECT_EQ(launch_path("my-engine", system_probe()), engine);
    EXPECT_EQ(resolve_engine_exe("voicevox", engine.string(), system_probe()), engine.string());
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(resolve_engine_exe("voicevox", "not-runnable", system_probe()), installed.string());
    EXPECT_EQ(resolve_engine_exe("voicevox", (dir / "bin").string(), system_probe()), installed.string());
    EXPECT_EQ(events.take().size(), 4u);
    EXPECT_EQ(resolve_engine_exe("aivis", std::nullopt, system_probe()), std::nullopt);
}

} // namespace
} // namespace qrn
