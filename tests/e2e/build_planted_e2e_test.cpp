// `quorvane build` in a script folder where something else holds a name it
// writes: its log, its cache record, the temporaries of a build that was
// killed. Nothing is written through a link or a second name of a file
// elsewhere, nothing waits on a FIFO, and once the folder is put right the
// next build works as usual.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <sys/stat.h>

#include "build_support.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

bool has_outputs(const TempDir& folder) { return !build_outputs(folder).empty(); }

// Process.log is appended to: a second name of a file elsewhere would take
// the run's lines there, and a FIFO would hold the run for ever. Both are
// refused at once with the log's error, before any output is touched.
TEST(BuildPlanted, AProcessLogThatIsNotTheFoldersOwnFileIsRefusedAtOnce)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& outside)> plant;
        std::string err;
    } cases[] = {
        {"second name", [](const fs::path& log, const fs::path& outside) { fs::create_hard_link(outside, log); },
         "[ERROR] ハードリンクで別の名前もあるファイルには書き込みません\n"},
        {"FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "[ERROR] 通常のファイルではありません\n"},
    };
    for (const auto& c : cases) {
        TempDir folder;
        TempDir elsewhere;
        write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
        write_file(elsewhere / "log.txt", "mine\n");
        c.plant(folder / "Process.log", elsewhere / "log.txt");
        const auto result = build_at_most(folder);
        ASSERT_FALSE(result.timed_out) << c.name;
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(read_file(elsewhere / "log.txt"), "mine\n") << c.name;
        EXPECT_FALSE(has_outputs(folder)) << c.name;
        EXPECT_FALSE(fs::exists(folder / "work")) << c.name;
    }
}

// A link in the place of work/cache.json is not read, and the cache's first
// save puts its own file there; the file it led to keeps its bytes, and the
// next build takes every line from the cache.
TEST(BuildPlanted, ALinkedCacheRecordIsReplacedAndTheCacheWorksAgain)
{
    TempDir folder;
    TempDir elsewhere;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    const std::string record = "{\"version\": 1, \"entries\": {}}";
    write_file(elsewhere / "cache.json", record);
    fs::create_directories(folder / "work");
    fs::create_symlink(elsewhere / "cache.json", folder / "work" / "cache.json");

    const auto first = build(folder);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_FALSE(fs::is_symlink(folder / "work" / "cache.json"));
    EXPECT_EQ(read_file(elsewhere / "cache.json"), record);

    auto cached = file_identities(folder / "work");
    const auto second = build(folder);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    auto now = file_identities(folder / "work");
    cached.erase("cache.json");
    now.erase("cache.json");
    EXPECT_EQ(now, cached) << "no line was made again";
}

// Nothing can be renamed over a folder, so no cache.json could ever be
// saved: the build stops at the cache, before any line is prepared, and the
// first build after the folder is gone works.
TEST(BuildPlanted, ACacheRecordFolderStopsTheBuildUntilItIsGone)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    fs::create_directories(folder / "work" / "cache.json" / "inside");
    const auto refused = build(folder);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "[ERROR] work/ に書き込めません: .: ./work/cache.json: " + os_message(std::errc::is_a_directory) + "\n");
    EXPECT_FALSE(has_outputs(folder));
    EXPECT_FALSE(fs::exists(folder / "work" / "lines"));
    EXPECT_TRUE(fs::exists(folder / "work" / "cache.json" / "inside"));

    fs::remove_all(folder / "work" / "cache.json");
    const auto recovered = build(folder);
    EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "work" / "cache.json"));
}

// The hidden temporaries of the build's own outputs, where they are written.
std::set<std::string> output_temporaries(const TempDir& folder)
{
    std::set<std::string> found;
    for (const fs::path& sub : {fs::path(), fs::path("tracks"), fs::path("timeline")}) {
        if (!fs::is_directory(folder.path() / sub)) continue;
        for (const std::string& name : entry_names(folder.path() / sub))
            if (name.starts_with('.') && name.ends_with(".tmp")) found.insert((sub / name).string());
    }
    return found;
}

// What a build killed while writing its audio leaves beside the outputs:
// the writer's hidden temporaries, as large as the outputs themselves.
void plant_killed_writes(const TempDir& folder)
{
    for (const char* name : {"tracks/dialogue.wav", "full_dialogue.wav", "timeline/timeline.fcpxml"}) {
        const fs::path output = folder / name;
        write_file(output.parent_path() / ("." + output.filename().string() + ".0f1e2d3c4b5a6978.tmp"), read_file(output));
    }
}

// The next build removes a killed build's temporaries with the old outputs,
// also when it then fails and undoes itself, so that tracks/ and timeline/
// go too; and a build that succeeds leaves none.
TEST(BuildPlanted, TheTemporariesOfAKilledBuildGoWithTheOldOutputs)
{
    TempDir folder;
    write_small_project(folder, {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"});
    ASSERT_EQ(build(folder).exit_code, 0);
    plant_killed_writes(folder);
    ASSERT_EQ(output_temporaries(folder).size(), 3u);

    fs::rename(folder / "voices", folder / "takes");
    const auto failed = build(folder);
    EXPECT_EQ(failed.exit_code, 2) << failed.err;
    EXPECT_TRUE(output_temporaries(folder).empty());
    EXPECT_FALSE(fs::exists(folder / "tracks"));
    EXPECT_FALSE(fs::exists(folder / "timeline"));

    fs::rename(folder / "takes", folder / "voices");
    ASSERT_EQ(build(folder).exit_code, 0);
    plant_killed_writes(folder);
    const auto built = build(folder);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    EXPECT_TRUE(output_temporaries(folder).empty());
    EXPECT_EQ(entry_names(folder / "tracks"), (std::set<std::string>{"bgm.wav", "dialogue.wav", "se.wav"}));
}

} // namespace
} // namespace qrn::testing
