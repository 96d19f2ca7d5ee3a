#pragma once
// Engine processes that this program starts, and its hold on them. Every
// program that uses an engine holds the engine's job, named by the engine
// key; a started engine is put into the job before it runs anything of its
// own, so everything it starts belongs to the job too, and the job ends it
// all when its last holder lets go (platform/process_job.hpp).

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process_job.hpp"
#include "qrn-base/error.hpp"
#include "qrn-engines/discover.hpp"

namespace qrn {

struct EngineProcess {
    // The process this program started, or none when the engine already answered.
    std::optional<platform::JobChild> child;
    platform::ProcessJob job;
    // Whether the child was put into the job; true without a child.
    bool assigned_to_job = true;
};

// An engine's process record, one at a time.
class ProcessSlot {
public:
    ProcessSlot() = default;
    ProcessSlot(const ProcessSlot&) = delete;
    ProcessSlot& operator=(const ProcessSlot&) = delete;

    // Stores the record in place of any earlier one, whose handles are
    // closed and whose hold on the job is let go; no process is ended. The
    // new record is of the same engine, so its hold keeps the job, and a
    // child of the earlier one that is in no job may be the very engine
    // that now answers.
    void store(std::string_view engine_name, EngineProcess record);
    std::optional<EngineProcess> take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::optional<EngineProcess> record_;
};

// "Tessvale_Engine_{key}": the job of the engine key, "Local\Tessvale_Engine_{key}"
// as a Windows Job Object.
std::string engine_job_name(std::string_view key);

// Joins the job of the engine key.
Result<platform::ProcessJob> open_engine_job(std::string_view key);

struct LaunchedEngine {
    platform::JobChild child;
    bool assigned_to_job = false;
};

// Starts the executable (made absolute, see launch_path) with the arguments,
// held back while it is put into the job, then lets it run. A failed
// assignment is a WARN, not a failure; a child that cannot be let run is
// ended. Errors: "{}: 実行ファイルが見つかりません: {}" (the executable as
// given), "{}: プロセスの起動に失敗しました: {}", "{}: 起動したプロセスを再開できませんでした: {}".
Result<LaunchedEngine> launch_engine_process(std::string_view name, std::string_view exe_text,
                                             const std::vector<std::string>& args, platform::ProcessJob& job,
                                             const DiscoveryProbe& probe);

// The text of a failed resume: "プロセス {} のスレッドが見つかりません" when the
// process had no thread, else the system's error.
std::string resume_error_text(const std::error_code& error, platform::ProcessId process);

// Takes the record out of the slot and lets go of it: a child in no job is
// ended directly, then the job is let go, which ends the engine when this
// was its last holder. An empty slot does nothing and logs nothing.
void release_engine_process(std::string_view name, ProcessSlot& slot);

} // namespace qrn
