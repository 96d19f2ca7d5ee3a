// A property of `number` and `prompts` in hostile script folders: random
// scripts beside a record, a backup, a page, a lock file, a run log, a
// prompts folder and a timeline that are each sometimes a link (to a file
// outside, or dangling), a FIFO or a folder. Whatever the folder holds, a run
// ends (never waiting on a FIFO), the script is either as it was or numbered
// whole, nothing is written through a link, no temporary is left, and a
// refusal exits with 2 and one "[ERROR] " line saying why.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "../support/fixtures.hpp"
#include "process.hpp"
#include "qrn-script/numbering.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

// 200 random folders in all, in shards that run side by side.
constexpr int SHARDS = 8;
constexpr int CASES_PER_SHARD = 25;

// What an entry the run may touch is made of, before the run.
enum class Planted { absent, link_to_file, dangling_link, fifo, folder };

std::string random_script(std::mt19937& random)
{
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> roles = {"先生", "生徒", "花子", "ナレ"};
    std::string text = "@cast\n";
    for (std::size_t i = 0, n = 1 + pick(roles.size()); i < n; ++i) {
        text += roles[i] + (pick(2) ? ":ずんだもん:ノーマル,voicevox,speedScale=1.1\n" : ":四国めたん,pan=0.2\n");
        if (pick(3) == 0) text += "赤い傘\n";
        text += "\n";
    }
    const std::vector<std::string> body = {
        "#paragraph 朝", "#cut", "#note 窓を開ける", "#visual (image) 窓の外", "#pause 300", "# 書き手のメモ", "",
        "2", "#unknown", "@script", "@scene room_size=0.4",
    };
    for (std::size_t s = 0, scenes = 1 + pick(3); s < scenes; ++s) {
        text += "@scene\n@script\n";
        for (std::size_t i = 0, n = pick(25); i < n; ++i) {
            if (pick(2)) {
                text += body[pick(body.size())] + "\n";
            } else {
                text += roles[pick(roles.size())] + (pick(4) == 0 ? "(pan=0.5,style=あまあま)" : "") +
                        ": '今日|きょう'もいい天気\n";
            }
        }
    }
    return text;
}

struct Entry {
    std::string name;
    bool folder_of_files = false; // prompts: a folder whose files the run writes
};

// The entries of the script folder the runs open or write, beside the script.
const std::vector<Entry> ENTRIES = {
    {"台本.ids"}, {"台本.bak"}, {"台本.html"}, {".quorvane.lock"}, {"Process.log"}, {"prompts", true},
    {"timeline/timeline.json"},
};

struct Folder {
    TempDir dir;
    fs::path script_folder = dir / "s";
    fs::path outside = dir / "outside";
    std::map<std::string, Planted> planted;
};

void plant(Folder& f, const Entry& entry, Planted what, std::size_t index)
{
    const fs::path at = f.script_folder / entry.name;
    const fs::path victim = f.outside / ("victim" + std::to_string(index));
    f.planted[entry.name] = what;
    switch (what) {
    case Planted::absent: return;
    case Planted::link_to_file:
        if (entry.folder_of_files) {
            fs::create_directory(victim);
            write_file(victim / "S01.md", "outside");
            fs::create_directory_symlink(victim, at);
        } else {
            write_file(victim, "outside");
            fs::create_symlink(victim, at);
        }
        return;
    case Planted::dangling_link: fs::create_symlink(f.outside / ("nothing" + std::to_string(index)), at); return;
    case Planted::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); return;
    case Planted::folder: fs::create_directory(at); return;
    }
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Standard error holds warnings and errors only; a failed run names one
// cause, beside the closing line the command adds to it.
void check_streams(const ProcessResult& result, const std::string& at)
{
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1 || result.exit_code == 2) << at << result.err;
    int causes = 0;
    for (const std::string& line : lines_of(result.err)) {
        EXPECT_TRUE(line.starts_with("[WARN] ") || line.starts_with("[ERROR] ")) << at << line;
        const bool closing = line == "[ERROR] 何も書き換えていません" || line == "[ERROR] 台本は書き換えていません" ||
                             line == "[ERROR] 出力していません";
        if (line.starts_with("[ERROR] ") && !closing) ++causes;
    }
    EXPECT_EQ(causes, result.exit_code == 2 ? 1 : 0) << at << result.err;
}

// Links are as they were and what they point to is untouched; dangling ones
// still lead nowhere.
void check_links(const Folder& f, const std::string& at)
{
    for (std::size_t i = 0; i < ENTRIES.size(); ++i) {
        const Entry& entry = ENTRIES[i];
        const Planted what = f.planted.at(entry.name);
        const fs::path path = f.script_folder / entry.name;
        const fs::path victim = f.outside / ("victim" + std::to_string(i));
        if (what == Planted::link_to_file) {
            EXPECT_TRUE(fs::is_symlink(path)) << at << entry.name;
            if (entry.folder_of_files) {
                EXPECT_EQ(entry_names(victim), std::set<std::string>{"S01.md"}) << at;
                EXPECT_EQ(read_file(victim / "S01.md"), "outside") << at;
            } else {
                EXPECT_EQ(read_file(victim), "outside") << at << entry.name;
            }
        }
        if (what == Planted::dangling_link) {
            EXPECT_TRUE(fs::is_symlink(path)) << at << entry.name;
            EXPECT_FALSE(fs::exists(f.outside / ("nothing" + std::to_string(i)))) << at << entry.name;
        }
    }
}

void check_no_temporaries(const fs::path& folder, const std::string& at)
{
    if (!fs::is_directory(fs::symlink_status(folder))) return;
    for (const std::string& name : entry_names(folder)) {
        EXPECT_FALSE(name.starts_with('.') && name.ends_with(".tmp")) << at << name;
    }
}

class HostileFolder : public ::testing::TestWithParam<int> {};

TEST_P(HostileFolder, RunsEndLeaveTheScriptWholeAndWriteNothingThroughALink)
{
    const int shard = GetParam();
    std::mt19937 random(10'2025 + shard);
    const std::vector<Planted> kinds = {Planted::absent,        Planted::absent, Planted::absent,
                                        Planted::link_to_file, Planted::dangling_link, Planted::fifo,
                                        Planted::folder};
    const std::string timeline = read_fixture("timeline/golden.json");
    for (int round = 0; round < CASES_PER_SHARD; ++round) {
        const std::string at = "shard " + std::to_string(shard) + ", case " + std::to_string(round) + ": ";
        Folder f;
        fs::create_directories(f.script_folder / "timeline");
        fs::create_directory(f.outside);
        const std::string script = random_script(random);
        write_file(f.script_folder / "台本.txt", script);
        const fs::perms mode = round % 3 == 0 ? fs::perms(0600) : fs::perms(0644);
        fs::permissions(f.script_folder / "台本.txt", mode);
        for (std::size_t i = 0; i < ENTRIES.size(); ++i) plant(f, ENTRIES[i], kinds[random() % kinds.size()], i);
        if (f.planted.at("timeline/timeline.json") == Planted::absent && round % 2 == 0)
            write_file(f.script_folder / "timeline" / "timeline.json", timeline);

        const auto numbered = run_quorvane({"number", "台本.txt"}, f.script_folder);
        check_streams(numbered, at + "number: ");
        const auto expected = renumber_script(script, {});
        ASSERT_TRUE(expected) << at;
        const std::string after = read_file(f.script_folder / "台本.txt");
        EXPECT_TRUE(after == script || after == expected->text) << at;
        EXPECT_EQ(fs::symlink_status(f.script_folder / "台本.txt").permissions(), mode) << at;
        if (numbered.exit_code != 2) {
            EXPECT_EQ(after, expected->text) << at;
            if (expected->text != script) {
                EXPECT_EQ(read_file(f.script_folder / "台本.bak"), script) << at;
            }
        }

        const auto prompted = run_quorvane({"prompts", "台本.txt"}, f.script_folder);
        check_streams(prompted, at + "prompts: ");
        EXPECT_EQ(read_file(f.script_folder / "台本.txt"), after) << at;

        check_links(f, at);
        check_no_temporaries(f.script_folder, at);
        check_no_temporaries(f.script_folder / "prompts", at);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, HostileFolder, ::testing::Range(0, SHARDS));

} // namespace
} // namespace qrn::testing
