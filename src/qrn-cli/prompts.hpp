#pragma once
// The body of the `prompts` run, inside its lock and with its log open.

#include <filesystem>
#include <map>
#include <string>

#include "platform/folder.hpp"
#include "qrn-base/error.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config.hpp"

namespace qrn {

// Writes prompts/ of the script folder `folder` from the fresh timeline of
// `script`; stops at the first error, whose message is the run's error.
Result<void> write_prompts(const std::filesystem::path& script, const PromptsConfig& config,
                           const std::filesystem::path& folder, RunLog& log);

// File name to text, in byte order of the names.
using PromptFiles = std::map<std::string, std::string>;

// Writes each file into the open prompts folder, in order; the first failure
// stops, files written before stay.
Result<void> write_prompt_files(const platform::Folder& folder, const PromptFiles& files);
// Removes what earlier runs left there (index.md and S{digits}.md) that
// `written` does not hold; other names and every folder are left alone.
Result<void> remove_stale_prompt_files(const platform::Folder& folder, const PromptFiles& written);

} // namespace qrn
