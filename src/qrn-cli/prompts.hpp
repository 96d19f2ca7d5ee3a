#pragma once
// The body of the `prompts` run, inside its lock and with its log open.

#include <filesystem>

#include "qrn-base/error.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config.hpp"

namespace qrn {

// Writes prompts/ of the script folder `folder` from the fresh timeline of
// `script`; stops at the first error, whose message is the run's error.
Result<void> write_prompts(const std::filesystem::path& script, const PromptsConfig& config,
                           const std::filesystem::path& folder, RunLog& log);

} // namespace qrn
