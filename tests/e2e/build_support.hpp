#pragma once
// What the build tests share: takes and sound files made in code, a small
// numbered script folder, the run of `quorvane build`, and looks at what it
// left (libsndfile as the independent reader of the WAV files).

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sounds.hpp"
#include "build_output_checks.hpp"
#include "process.hpp"

namespace qrn::testing {

// Three lines in one scene, numbered, with an SE and a BGM.
inline constexpr const char* SMALL_SCRIPT = "@cast\n"
                                            "語り:北川しずか\n"
                                            "\n"
                                            "灯子:水野あかり,pan=-0.3\n"
                                            "\n"
                                            "@scene 部屋\n"
                                            "@script\n"
                                            "#paragraph[S01] はじまり\n"
                                            "#bgm_start bgm.wav\n"
                                            "[S01-L001] 語り: 一行目です。\n"
                                            "[S01-L002] 灯子: 二行目です。\n"
                                            "#se se.wav\n"
                                            "[S01-L003] 語り: 三行目です。\n";
inline constexpr const char* SMALL_TAKES[] = {"S01_L001.wav", "S01_L002.wav", "S01_L003.wav"};

// The small script folder with its sounds and the takes named.
inline void write_small_project(const TempDir& folder, std::initializer_list<const char*> takes)
{
    write_file(folder / "台本.txt", SMALL_SCRIPT);
    write_file(folder / "bgm.wav", stereo_sound(2.0, 110.0));
    write_file(folder / "se.wav", stereo_sound(0.3, 880.0));
    std::filesystem::create_directory(folder / "voices");
    double pitch = 180.0;
    for (const char* take : takes) write_file(folder / "voices" / take, tone_take(0.8, pitch += 40.0));
}

inline std::vector<std::string> build_args(std::vector<std::string> extra)
{
    std::vector<std::string> args{"build", "台本.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

inline ProcessResult build(const TempDir& folder, std::vector<std::string> extra = {})
{
    return run_quorvane(build_args(std::move(extra)), folder.path());
}

// A build that must end by itself, whatever the folder holds: killed when it
// runs past a limit far beyond any build of these small folders.
inline ProcessResult build_at_most(const TempDir& folder, std::vector<std::string> extra = {})
{
    return run_quorvane_at_most(build_args(std::move(extra)), folder.path(), std::chrono::seconds(180));
}

// Which file each name of the folder tree is: a file written again (even
// with the same bytes) is a new file, since every write replaces the file.
inline std::map<std::string, std::pair<std::uint64_t, std::int64_t>> file_identities(const std::filesystem::path& folder)
{
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> ids;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &info) != 0) continue;
        ids[std::filesystem::relative(entry.path(), folder).string()] = {info.st_ino,
                                                                          info.st_mtim.tv_sec * 1'000'000'000 +
                                                                              info.st_mtim.tv_nsec};
    }
    return ids;
}

// The outputs of a build, by name, with their bytes.
inline std::map<std::string, std::string> build_outputs(const TempDir& folder)
{
    std::map<std::string, std::string> outputs;
    for (const char* name : {"full_dialogue.wav", "tracks/dialogue.wav", "tracks/bgm.wav", "tracks/se.wav",
                             "timeline/timeline.json", "timeline/subtitles.srt", "timeline/timeline.fcpxml"})
        if (std::filesystem::exists(folder / name)) outputs[name] = read_file(folder / name);
    return outputs;
}

} // namespace qrn::testing
