#pragma once
// The subcommands' entries as the command line calls them; each returns the
// process exit code: 0 done, 1 done with warnings, 2 stopped on an error.

#include <filesystem>
#include <string_view>

#include "qrn-cli/cli.hpp"

namespace qrn {

// The message of a run that an allocation failure stopped.
inline constexpr std::string_view OUT_OF_MEMORY = "メモリが足りません";

int run_number(const std::filesystem::path& script);
int run_build(const Cli::Build& args);
int run_render(const Cli::Render& args);
int run_bubbles(const Cli::Bubbles& args);
int run_prompts(const Cli::Prompts& args);

} // namespace qrn
