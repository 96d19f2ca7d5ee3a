// Finding an engine's executable on Windows: PATH lists split at ';', the
// extensions of PATHEXT, and the install folders under the user's folders.

#include "qrn-engines/discover.hpp"

#include <gtest/gtest.h>

#include "../engine_test_support.hpp"

namespace qrn {
namespace {

TEST(WindowsResolveEngineExe, OnRealFiles)
{
    testing::TempDir dir;
    const auto bin = dir / "bin";
    const auto installed_folder = dir / "local" / "Programs" / "VOICEVOX" / "vv-engine";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(installed_folder);
    testing::write_file(bin / "my-engine.exe", "");
    testing::write_file(installed_folder / "run.exe", "");
    testing::ScopedEnv path("PATH", "relative;;" + bin.string());
    testing::ScopedEnv pathext("PATHEXT", ".COM;.EXE");
    testing::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    testing::ScopedEnv roaming("APPDATA", std::nullopt);
    testing::ScopedEnv program_files("ProgramFiles", std::nullopt);
    const std::string installed = (installed_folder / "run.exe").string();

    testing::CapturedEvents events;
    // A bare name is reported as configured; the start runs the first
    // extension of PATHEXT that names a file.
    EXPECT_EQ(resolve_engine_exe("voicevox", "my-engine", system_probe()), "my-engine");
    EXPECT_EQ(launch_path("my-engine", system_probe()), bin / "my-engine.EXE");
    EXPECT_EQ(resolve_engine_exe("voicevox", (bin / "my-engine.exe").string(), system_probe()),
              (bin / "my-engine.exe").string());
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(resolve_engine_exe("voicevox", "missing-engine", system_probe()), installed);
    EXPECT_EQ(resolve_engine_exe("voicevox", bin.string(), system_probe()), installed);
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{
                                 testing::warn("[voicevox] exe_path が見つかりません。インストール済みのエンジンを探します: missing-engine"),
                                 testing::info("[voicevox] エンジンの実行ファイルを自動検出しました: " + installed),
                                 testing::warn("[voicevox] exe_path が見つかりません。インストール済みのエンジンを探します: " + bin.string()),
                                 testing::info("[voicevox] エンジンの実行ファイルを自動検出しました: " + installed)}));
    EXPECT_EQ(resolve_engine_exe("aivis", std::nullopt, system_probe()), std::nullopt);
}

} // namespace
} // namespace qrn
