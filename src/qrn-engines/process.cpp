#include "qrn-engines/process.hpp"

#include <fmt/format.h>

#include "platform/path_text.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-engines/lock.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

// How long joining waits for a last holder that is ending the groups; it
// takes at most its grace and its wait after the kill.
constexpr std::chrono::milliseconds job_join_wait =
    platform::SharedGroups::default_grace + platform::SharedGroups::default_kill_wait + std::chrono::seconds(5);
constexpr std::chrono::seconds direct_end_wait{10};

void warn_not_ended(std::string_view name)
{
    log::emitf(log::Level::Warn, engine_log::process, "[{}] 起動したプロセスの終了を確認できません(10 秒待ちました)",
               name);
}

// Ends a child that is in no job, with what it started; waits for it only
// when the signal went out, and then not for ever.
void end_child_directly(std::string_view name, platform::ProcessId child)
{
    log::emitf(log::Level::Warn, engine_log::process, "[{}] Job Object 未割当のため、起動したプロセスを直接終了します。",
               name);
    if (!platform::kill_group(child)) return;
    auto ended = platform::wait_for_exit(child, direct_end_wait);
    if (ended && !*ended) warn_not_ended(name);
}

void let_go(std::string_view name, EngineProcess& record)
{
    if (record.child && !record.assigned_to_job) end_child_directly(name, *record.child);
    const auto left =
        record.job.leave(platform::SharedGroups::default_grace, platform::SharedGroups::default_kill_wait);
    if (left.last && !left.still_running.empty()) warn_not_ended(name);
    // Reaps a child that has ended; one still running belongs to other holders now.
    if (record.child) (void)platform::reap_if_ended(*record.child);
}

} // namespace

void ProcessSlot::store(std::string_view engine_name, EngineProcess record)
{
    std::optional<EngineProcess> earlier;
    {
        const std::lock_guard lock(mutex_);
        earlier = std::exchange(record_, std::move(record));
    }
    if (earlier) let_go(engine_name, *earlier);
}

std::optional<EngineProcess> ProcessSlot::take()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(record_, std::nullopt);
}

bool ProcessSlot::empty() const
{
    const std::lock_guard lock(mutex_);
    return !record_.has_value();
}

Result<platform::SharedGroups> open_engine_job(std::string_view key)
{
    auto path = job_record_path(key);
    if (!path) return fail(std::move(path.error()));
    auto job = platform::SharedGroups::join(*path, job_join_wait);
    if (!job) return fail(Error::from_io(job.error()));
    return std::move(*job);
}

Result<LaunchedEngine> launch_engine_process(std::string_view name, std::string_view exe_text,
                                             const std::vector<std::string>& args, platform::SharedGroups& job,
                                             const DiscoveryProbe& probe)
{
    const auto not_found = [&] {
        return fail(ErrorKind::NotFound, fmt::format("{}: 実行ファイルが見つかりません: {}", name, exe_text));
    };
    const auto program = launch_path(exe_text, probe);
    if (!program) return not_found();
    auto child = platform::start_in_own_group(platform::ChildCommand{platform::path_utf8_bytes(*program), args, std::nullopt});
    if (!child) {
        if (child.error() == std::errc::no_such_file_or_directory) return not_found();
        return fail(Error::from_io(child.error()).context(fmt::format("{}: プロセスの起動に失敗しました", name)));
    }
    LaunchedEngine launched{*child, true};
    if (auto added = job.add(*child); !added) {
        launched.assigned_to_job = false;
        log::emitf(log::Level::Warn, engine_log::process,
                   "[{}] プロセスを Job Object に割り当てられませんでした(孫プロセスは終了対象外になる可能性があります): {}",
                   name, Error::from_io(added.error()).to_string());
    }
    return launched;
}

void release_engine_process(std::string_view name, ProcessSlot& slot)
{
    auto record = slot.take();
    if (!record) return;
    log::emitf(log::Level::Info, engine_log::process,
               "[{}] エンジンへの参照を解放します（最後の利用者ならエンジンも終了します）。", name);
    let_go(name, *record);
}

} // namespace qrn
