#include "qrn-engines/readiness.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/stop_wait.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-engines/lock.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

constexpr std::uint64_t max_startup_seconds = 1'000'000'000; // about 31 years
constexpr std::chrono::seconds poll_interval{1};
constexpr std::chrono::milliseconds longest_liveness_check{5000};

Error cancelled(const EngineStart& engine)
{
    return Error(ErrorKind::Cancelled, fmt::format("{}: 中断の指示を受けたため起動の確認をやめました", engine.name));
}

std::string joined_arguments(const std::vector<std::string>& args)
{
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += args[i];
    }
    return joined;
}

Result<void> start_and_poll(const EngineStart& engine, ProcessSlot& slot, platform::ProcessJob job,
                            const LivenessCheck& answers, const DiscoveryProbe& probe, const std::stop_token& cancel)
{
    if (cancel.stop_requested()) return fail(cancelled(engine));
    if (!engine.exe_path)
        return fail(ErrorKind::Refused,
                    fmt::format("{}: サーバーに接続できず、exe_path も未設定のため起動できません", engine.name));
    log::emitf(log::Level::Info, engine_log::process, "[{}] 起動を確認できません。プロセスを起動します: {} {}",
               engine.name, *engine.exe_path, joined_arguments(engine.args));
    auto launched = launch_engine_process(engine.name, *engine.exe_path, engine.args, job, probe);
    if (!launched) return fail(std::move(launched.error()));
    slot.store(engine.name, EngineProcess{std::move(launched->child), std::move(job), launched->assigned_to_job});

    const std::int64_t polls = std::max<std::int64_t>(1, engine.startup_timeout.count());
    for (std::int64_t poll = 0; poll < polls; ++poll) {
        if (!platform::wait_unless_stopped(poll_interval, cancel)) return fail(cancelled(engine));
        if (answers()) {
            log::emitf(log::Level::Info, engine_log::process, "[{}] エンジンの起動を確認しました。", engine.name);
            return {};
        }
    }
    // The started process stays in the slot; the release ends it.
    return fail(ErrorKind::Timeout, fmt::format("{}: 起動待機が {} 秒でタイムアウトしました", engine.name, polls));
}

} // namespace

std::chrono::seconds startup_timeout_from_seconds(std::uint64_t seconds)
{
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, max_startup_seconds)));
}

std::chrono::milliseconds liveness_limit(std::chrono::milliseconds request_timeout)
{
    return std::min(request_timeout, longest_liveness_check);
}

Result<void> ensure_engine_running(const EngineStart& engine, ProcessSlot& slot, const LivenessCheck& answers,
                                   const DiscoveryProbe& probe, const std::stop_token& cancel)
{
    const std::string key = engine_lock_key(engine.name, engine.url);
    // Held until this function returns, whatever the outcome.
    const auto start_lock = acquire_start_lock(key, engine.startup_timeout, cancel);
    if (cancel.stop_requested()) return fail(cancelled(engine));
    if (!start_lock)
        log::emitf(log::Level::Warn, engine_log::process, "[{}] 起動ロックを取得できませんでした。排他せずに続行します。",
                   engine.name);
    auto job = open_engine_job(key);
    if (!job)
        return fail(std::move(job.error()).context(fmt::format("{}: Job Object の作成に失敗しました", engine.name)));
    if (answers()) {
        log::emitf(log::Level::Info, engine_log::process, "[{}] 既に起動しています。", engine.name);
        slot.store(engine.name, EngineProcess{std::nullopt, std::move(*job), true});
        return {};
    }
    return start_and_poll(engine, slot, std::move(*job), answers, probe, cancel);
}

} // namespace qrn
