// `quorvane.exe build` and `prompts` on the example script folder, run as a
// Windows user runs them: what the Linux program writes for the same folder
// (the fixtures), read back here independently, under every form a Windows
// path of the script can take.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "demo_project.hpp"
#include "qrn-base/sha256.hpp"
#include "share_folder.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

// The stems, the mix, the timeline, the subtitles and the project agree with
// each other and with the Linux program's build of the same folder.
void check_demo_outputs(const fs::path& folder)
{
    const std::int64_t frames = check_build_wavs(folder);
    // The example lasts 43.63 s on Linux too; the samples differ there in their last bits only.
    EXPECT_EQ((frames + 47) / 48, 43629);

    const std::string digest = *sha256_file(folder / "full_dialogue.wav");
    EXPECT_EQ(read_file(folder / "timeline" / "timeline.json"),
              demo_timeline_fixture(fixture_path("demo_build/timeline.json"), digest));
    EXPECT_EQ(read_file(folder / "timeline" / "subtitles.srt"), read_file(fixture_path("demo_build/subtitles.srt")));

    const std::string project = read_file(folder / "timeline" / "timeline.fcpxml");
    const std::string duration = fmt::format("duration=\"{}/30000s\"", (5 * frames + 7) / 8);
    std::size_t durations = 0;
    for (auto at = project.find(duration); at != std::string::npos; at = project.find(duration, at + 1)) ++durations;
    EXPECT_EQ(durations, 8u) << project; // three assets, the sequence, the gap, three clips
    const auto sources = fcpxml_sources(project);
    ASSERT_EQ(sources.size(), 3u) << project;
    const char* stems[] = {"dialogue.wav", "bgm.wav", "se.wav"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The runtime's file identities are no use here (the same for every
        // file of a drive): the stems differ in their bytes.
        EXPECT_TRUE(sources[i].is_absolute() && fs::is_regular_file(sources[i])) << platform::path_utf8_bytes(sources[i]);
        EXPECT_EQ(read_file(sources[i]), read_file(folder / "tracks" / stems[i])) << stems[i];
    }
}

TEST(WindowsBuild, TheExampleWithRecordedTakesBuildsWhatLinuxBuilds)
{
    TempDir root;
    const fs::path folder = root / "デモ 台本";
    ASSERT_EQ(prepare_demo(folder), "");
    EXPECT_EQ(entry_names(folder / "voices").size(), 16u);

    const ProgramRun first = quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder);
    EXPECT_EQ(first.exit_code, 0u) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_TRUE(first.out.starts_with("基準ゲイン(較正値): 0.")) << first.out;
    EXPECT_TRUE(first.out.ends_with(demo_summary("."))) << first.out;
    check_demo_outputs(folder);
    const std::string log = read_file(folder / "Process.log");
    EXPECT_TRUE(log.starts_with("== build ")) << log;
    EXPECT_NE(log.find("[INFO] " + demo_summary(".")), std::string::npos) << log;

    // The second build takes every line from its cache and writes the same bytes.
    std::vector<std::string> outputs;
    for (const char* name : {"full_dialogue.wav", "tracks/dialogue.wav", "tracks/bgm.wav", "tracks/se.wav",
                             "timeline/timeline.fcpxml"})
        outputs.push_back(read_file(folder / name));
    const std::string cache = read_file(folder / "work" / "cache.json");
    const ProgramRun second = quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder);
    EXPECT_EQ(second.exit_code, 0u) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read_file(folder / "work" / "cache.json"), cache);
    std::size_t i = 0;
    for (const char* name : {"full_dialogue.wav", "tracks/dialogue.wav", "tracks/bgm.wav", "tracks/se.wav",
                             "timeline/timeline.fcpxml"})
        EXPECT_EQ(read_file(folder / name), outputs[i++]) << name;
}

TEST(WindowsPrompts, TheExampleGetsTheLinuxProgramsPrompts)
{
    TempDir root;
    const fs::path folder = root / "デモ 台本";
    ASSERT_EQ(prepare_demo(folder), "");
    ASSERT_EQ(quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder).exit_code, 0u);
    const ProgramRun prompts = quorvane({"prompts", "台本.txt"}, folder);
    EXPECT_EQ(prompts.exit_code, 1u);
    EXPECT_EQ(prompts.out, "prompts/ に 4 個のファイルを書きました\n");
    EXPECT_EQ(prompts.err, "[WARN] S02-C01: #visual がありません(prompts/S02.md に「なし」と書きました)\n");
    EXPECT_EQ(entry_names(folder / "prompts"), (std::set<std::string>{"S01.md", "S02.md", "S03.md", "index.md"}));
    for (const char* name : {"S01.md", "S02.md", "S03.md", "index.md"})
        EXPECT_EQ(read_file(folder / "prompts" / name), read_file(fixture_path(std::string("demo_build/prompts/") + name)))
            << name;
}

std::string utf8(const fs::path& path) { return platform::path_utf8_bytes(path); }
std::string utf8(const std::wstring& text) { return platform::path_utf8_bytes(fs::path(text)); }

// The script named relative to the working folder, by its drive path, as a
// share path with either separator, and in the verbatim forms of both
// (\\?\Z:\... and \\?\UNC\...), which take every character as written: each
// builds, and every message names the folder as it was given. The sound
// folders of the example are relative to the working folder, which is the
// script folder.
TEST(WindowsBuild, EveryFormOfTheScriptPathBuildsAndIsShownAsGiven)
{
    ShareFolder share;
    const fs::path folder = share.local() / platform::utf8_to_path("デモ 台本");
    ASSERT_EQ(prepare_demo(folder), "");
    const std::string local = utf8(folder);
    const std::string unc = utf8(share.unc()) + "\\デモ 台本";
    std::string share_with_slashes = utf8(share.unc());
    std::ranges::replace(share_with_slashes, '\\', '/');
    const struct {
        std::string form;
        std::string folder; // as given
        std::string shown;  // the share's prefix stays as written; the names are joined by "\\"
    } forms[] = {
        {"relative", ".", "."},
        {"drive", local, local},
        {"share", unc, unc},
        {"share with slashes", share_with_slashes + "/デモ 台本", share_with_slashes + "\\デモ 台本"},
        {"verbatim drive", "\\\\?\\" + local, "\\\\?\\" + local},
        {"verbatim share", "\\\\?\\UNC\\" + unc.substr(2), "\\\\?\\UNC\\" + unc.substr(2)},
    };
    for (const auto& f : forms) {
        const char* separator = f.form == "share with slashes" ? "/" : "\\";
        const std::string script = f.folder == "." ? "台本.txt" : f.folder + separator + "台本.txt";
        const ProgramRun built = quorvane({"build", script, "--config", "quorvane.toml"}, folder);
        EXPECT_EQ(built.exit_code, 0u) << f.form << ": " << built.err;
        EXPECT_EQ(built.err, "") << f.form;
        EXPECT_TRUE(built.out.ends_with(demo_summary(f.shown))) << f.form << ": " << built.out;
        EXPECT_TRUE(read_file(folder / "Process.log").ends_with("[INFO] " + demo_summary(f.shown))) << f.form;
        check_demo_outputs(folder);

        const std::string missing = f.folder == "." ? "無い.txt" : f.folder + separator + "無い.txt";
        const ProgramRun refused = quorvane({"build", missing, "--config", "quorvane.toml"}, folder);
        EXPECT_EQ(refused.exit_code, 2u) << f.form;
        EXPECT_EQ(refused.out, "") << f.form;
        EXPECT_EQ(refused.err, "[ERROR] 台本を読めません: " + missing + "\n[ERROR] 出力していません\n") << f.form;
    }
}

} // namespace
} // namespace qrn::testing
