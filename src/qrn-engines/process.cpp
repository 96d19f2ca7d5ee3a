#include "qrn-engines/process.hpp"

#include <fmt/format.h>

#include "platform/io_result.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

constexpr std::chrono::seconds direct_end_wait{10};

void warn_not_ended(std::string_view name)
{
    log::emitf(log::Level::Warn, engine_log::process, "[{}] 起動したプロセスの終了を確認できません(10 秒待ちました)",
               name);
}

// Ends a child that is in no job, with what it started.
void end_child_directly(std::string_view name, platform::JobChild& child)
{
    log::emitf(log::Level::Warn, engine_log::process, "[{}] Job Object 未割当のため、起動したプロセスを直接終了します。",
               name);
    if (!child.end(direct_end_wait)) warn_not_ended(name);
}

// Closes the record's handles, the child's first, then lets go of the job.
void close_record(std::string_view name, EngineProcess& record)
{
    // A child still running belongs to the job's holders now.
    record.child.reset();
    if (!record.job.release()) warn_not_ended(name);
}

void let_go(std::string_view name, EngineProcess& record)
{
    if (record.child && !record.assigned_to_job) end_child_directly(name, *record.child);
    close_record(name, record);
}

} // namespace

void ProcessSlot::store(std::string_view engine_name, EngineProcess record)
{
    std::optional<EngineProcess> earlier;
    {
        const std::lock_guard lock(mutex_);
        earlier = std::exchange(record_, std::move(record));
    }
    if (earlier) close_record(engine_name, *earlier);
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

std::string engine_job_name(std::string_view key) { return fmt::format("Tessvale_Engine_{}", key); }

Result<platform::ProcessJob> open_engine_job(std::string_view key)
{
    auto job = platform::ProcessJob::open(engine_job_name(key));
    if (!job) return fail(Error::from_io(job.error()));
    return std::move(*job);
}

std::string resume_error_text(const std::error_code& error, platform::ProcessId process)
{
    if (error == platform::PlatformErrc::no_threads) return fmt::format("プロセス {} のスレッドが見つかりません", process);
    return Error::from_io(error).to_string();
}

Result<LaunchedEngine> launch_engine_process(std::string_view name, std::string_view exe_text,
                                             const std::vector<std::string>& args, platform::ProcessJob& job,
                                             const DiscoveryProbe& probe)
{
    const auto not_found = [&] {
        return fail(ErrorKind::NotFound, fmt::format("{}: 実行ファイルが見つかりません: {}", name, exe_text));
    };
    const auto program = launch_path(exe_text, probe);
    if (!program) return not_found();
    auto child = platform::JobChild::start(*program, args);
    if (!child) {
        if (child.error() == std::errc::no_such_file_or_directory) return not_found();
        return fail(Error::from_io(child.error()).context(fmt::format("{}: プロセスの起動に失敗しました", name)));
    }
    LaunchedEngine launched{std::move(*child), true};
    if (auto added = job.assign(launched.child); !added) {
        launched.assigned_to_job = false;
        log::emitf(log::Level::Warn, engine_log::process,
                   "[{}] プロセスを Job Object に割り当てられませんでした(孫プロセスは終了対象外になる可能性があります): {}",
                   name, Error::from_io(added.error()).to_string());
    }
    if (auto resumed = launched.child.resume(); !resumed) {
        (void)launched.child.end(direct_end_wait);
        return fail(ErrorKind::Io, fmt::format("{}: 起動したプロセスを再開できませんでした: {}", name,
                                               resume_error_text(resumed.error(), launched.child.id())));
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
