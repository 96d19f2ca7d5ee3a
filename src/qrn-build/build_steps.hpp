#pragma once
// The body of `build`: from a parsed and checked script, the takes in the
// voice folder and the configuration to the stems, full_dialogue.wav and the
// three timeline documents, in one fixed order. Every message goes to the
// run log. The caller removes the outputs again when this returns an error.

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-build/synthesis_step.hpp"
#include "qrn-config/config.hpp"
#include "qrn-script/script.hpp"
#include "qrn-timeline/placement.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// What the command hands over once the script has been read and checked.
struct BuildInputs {
    std::vector<SceneSection> sections;
    std::vector<std::string> warnings; // of the script and its check, "{line} 行目: {message}"
    std::string stem;                  // project name of the FCPXML
    std::string script_sha256;         // of the script's bytes as read
};

struct BuildRequest {
    std::filesystem::path script;        // as given on the command line
    std::filesystem::path script_folder; // "." for a bare file name
    std::filesystem::path voice_folder;
    bool voice_dir_given = false;        // --voice-dir
    bool no_cache = false;               // --no-cache
};

// The run log as the build uses it.
class BuildLog : public Reporter {
public:
    // Warnings written so far in this run.
    virtual std::size_t warnings() const = 0;
    // The failure of any write to the log so far.
    virtual Result<void> check_write_error() const = 0;

protected:
    ~BuildLog() = default;
};

// How the work is spread, and a look at its stages for the benchmarks.
struct BuildTuning {
    std::size_t workers = 0; // threads for the per-line work; 0: one per hardware thread
    std::function<void(std::string_view stage)> on_stage; // called as each stage begins
};

// The exit code (0 done, 1 done with warnings, 2 stopped by placement
// errors, which are logged here), or the error that failed the run.
Result<int> build_steps(const BuildRequest& request, const Config& config, const BuildInputs& inputs, BuildLog& log,
                        const BuildTuning& tuning = {});

// The IDs of the dialogue lines that carry one, in script order.
std::vector<LineId> collect_line_ids(std::span<const FlatItem> items);
// The same lines with their items.
std::vector<IdLine> collect_id_lines(std::span<const FlatItem> items);

// The script's file name as text; empty when the path has none.
std::string script_file_name(const std::filesystem::path& script);

} // namespace qrn
