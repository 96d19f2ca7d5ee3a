#pragma once
// Engine processes that this program starts, and its hold on them. Every
// program that uses an engine holds the engine's job: the record of the
// process groups started for it, shared through a lock file in the user's
// runtime folder. A started engine leads a process group of its own before
// its program runs, so everything it starts belongs to the group, and the
// group is recorded in the job; the last holder to let go ends the groups.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_group.hpp"
#include "platform/shared_groups.hpp"
#include "qrn-base/error.hpp"
#include "qrn-engines/discover.hpp"

namespace qrn {

struct EngineProcess {
    // The process this program started, or none when the engine already answered.
    std::optional<platform::ProcessId> child;
    platform::SharedGroups job;
    // Whether the child's group is in the job's record; true without a child.
    bool assigned_to_job = true;
};

// An engine's process record, one at a time.
class ProcessSlot {
public:
    ProcessSlot() = default;
    ProcessSlot(const ProcessSlot&) = delete;
    ProcessSlot& operator=(const ProcessSlot&) = delete;

    // Stores the record in place of any earlier one. The earlier record's
    // hold is let go; a child of it that is in no job is ended directly,
    // as a release would, since nothing else would ever end it.
    void store(std::string_view engine_name, EngineProcess record);
    std::optional<EngineProcess> take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::optional<EngineProcess> record_;
};

// Joins the job of the engine key; waits a while for a last holder that is
// still ending the groups.
Result<platform::SharedGroups> open_engine_job(std::string_view key);

struct LaunchedEngine {
    platform::ProcessId child = 0;
    bool assigned_to_job = false;
};

// Starts the executable (made absolute, see launch_path) with the arguments,
// every standard stream on the null device, in a process group of its own
// that is then recorded in the job. A failed recording is a WARN, not a
// failure. Errors: "{}: 実行ファイルが見つかりません: {}" (the executable as
// given), "{}: プロセスの起動に失敗しました: {}".
Result<LaunchedEngine> launch_engine_process(std::string_view name, std::string_view exe_text,
                                             const std::vector<std::string>& args, platform::SharedGroups& job,
                                             const DiscoveryProbe& probe);

// Takes the record out of the slot and lets go of it: a child in no job is
// ended directly, then the job is let go, which ends the engine when this
// was its last holder. An empty slot does nothing and logs nothing.
void release_engine_process(std::string_view name, ProcessSlot& slot);

} // namespace qrn
