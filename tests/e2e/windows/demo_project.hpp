#pragma once
// What the Windows whole-program tests share: where the programs are, the
// example script folder made ready as a user makes it (numbered, a take
// for every line) under a Japanese name with a space, and independent
// looks at what the program wrote (libsndfile for the WAV files).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../build_output_checks.hpp"
#include "program_run.hpp"
#include "../../support/built_paths.hpp"

namespace qrn::testing {

// A path given by the build as UTF-8 with "/", in the system's own form.
inline std::filesystem::path built_path(std::string_view text)
{
    return platform::utf8_to_path(text).make_preferred();
}

inline std::filesystem::path quorvane_exe() { return built_path(built::quorvane); }
inline std::filesystem::path fixture_path(std::string_view relative)
{
    return built_path(std::string(built::fixtures) + "/" + std::string(relative));
}

inline ProgramRun quorvane(const std::vector<std::string>& args, const std::filesystem::path& folder)
{
    return run_program(quorvane_exe(), args, folder);
}

// The console's last line of a build of the example, its output folder shown as given.
inline std::string demo_summary(std::string_view shown_folder)
{
    return "台詞 16 行(不足 0 行)を出力しました: " + std::string(shown_folder) + "\n";
}

// A copy of the example script folder in `folder`, as it is in the source.
void copy_demo(const std::filesystem::path& folder);

// A copy of the example script folder in `folder`, numbered, with the
// stand-in takes of demo_takes in voices/. Empty when all went well,
// otherwise what failed.
std::string prepare_demo(const std::filesystem::path& folder);

// The file paths the FCPXML project names in its src attributes: a local
// file's URL is file:/// and the drive path, a share's file:// and the server.
std::vector<std::filesystem::path> fcpxml_sources(std::string_view text);

} // namespace qrn::testing
