#include "qrn-build/synthesis_step.hpp"

#include "platform/fs.hpp"
#include "platform/stop_request.hpp"
#include "qrn-base/folder_lock.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/utc_time.hpp"
#include "qrn-engines/registry_build.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <memory>

namespace qrn {

namespace {

namespace fs = std::filesystem;

// Where the voice folder stands before the step.
enum class Folder { present, absent, other };

Folder look_at(const fs::path& folder)
{
    const auto kind = platform::target_kind(folder);
    if (kind && *kind == platform::EntryKind::folder) return Folder::present;
    return platform::entry_exists(folder) ? Folder::other : Folder::absent;
}

Result<FolderLock> lock_voice_folder(const fs::path& voices)
{
    return lock_folder(voices, VOICE_LOCK_FILE_NAME,
                       fmt::format("別の quorvane がこの収録フォルダで音声合成中です(終わってからもう一度実行してください): {}",
                                   path_to_utf8(voices)));
}

bool record_is_folder(const fs::path& voices)
{
    const auto kind = platform::entry_kind(voices / SYNTH_RECORD_NAME);
    return kind && *kind == platform::EntryKind::folder;
}

SynthOutcome all_failed(const SynthPlan& plan)
{
    SynthOutcome outcome;
    outcome.matched = plan.matched;
    for (const SynthJob& job : plan.jobs) outcome.failed.insert(job.line_id);
    return outcome;
}

} // namespace

std::string format_engine_line(std::string_view name, const std::optional<std::string>& exe, const EnginesConfig& engines)
{
    const std::string& url = name == "aivis" ? engines.aivis.url : name == "voicevox" ? engines.voicevox.url : engines.xtts.url;
    if (exe) return fmt::format("エンジン {}: 接続先 {}、実行ファイル {}", name, url, *exe);
    return fmt::format("エンジン {}: 接続先 {}、実行ファイルは見つかりません(起動済みのエンジンへの接続だけ試みます)", name, url);
}

SynthOutcome run_synthesis_step(SynthStepInput& input)
{
    auto engines = build_engine_registry(input.engines, input.probe);
    if (!engines) {
        // Without engines no job can run; the files of up-to-date lines
        // still go aside as planned.
        move_matched_aside(input.plan, input.log);
        input.log.error(engines.error().to_string());
        return all_failed(input.plan);
    }
    for (const EngineInfo& info : engines->infos)
        if (input.engines_used.contains(info.name)) input.log.info(format_engine_line(info.name, info.exe, input.engines));
    SynthOutcome outcome =
        run_synthesis(input.plan, input.record, engines->registry, input.voice_folder, input.log, input.control);
    engines->registry.shut_down();
    return outcome;
}

CapturedSynthesis run_synthesis_captured(SynthStepInput& input)
{
    auto events = std::make_shared<SharedEventList>();
    CapturedSynthesis result;
    {
        const log::DefaultSubscriberGuard capture(install_event_capture(events));
        result.outcome = run_synthesis_step(input);
    }
    result.events = take_captured_events(*events);
    return result;
}

bool needs_synthesis(std::span<const IdLine> lines)
{
    return std::ranges::any_of(lines, [](const IdLine& l) { return l.line->synth.has_value(); });
}

namespace {

// The voice folder locked for the step; made first when it is absent and a
// job needs it (then a plan against nothing tells, since nothing lies there
// yet; the plan that counts is made under the lock). No lock while it stays
// absent: nothing there to share.
Result<std::optional<FolderLock>> lock_for_step(const SynthesisRequest& request, Folder before, const std::string& stamp,
                                                Reporter& log)
{
    const fs::path& voices = request.voice_folder;
    if (before == Folder::absent) {
        auto needed = plan_synthesis(request.lines, voices, SynthRecord{}, stamp, request.config.voice.allow_flac);
        if (!needed || needed->jobs.empty()) return std::optional<FolderLock>{};
        if (auto made = platform::create_folders(voices); !made)
            return fail(Error::from_io(made.error()).context(fmt::format("収録フォルダを作れません: {}", path_to_utf8(voices))));
        log.info(fmt::format("収録フォルダを作りました: {}", path_to_utf8(voices)));
    }
    auto taken = lock_voice_folder(voices);
    if (!taken) return fail(std::move(taken.error()));
    return std::optional<FolderLock>(std::move(*taken));
}

// The synthesis with the voice folder in whatever state `before` found it.
Result<SynthOutcome> synthesise_in(const SynthesisRequest& request, Folder before, Reporter& log)
{
    const fs::path& voices = request.voice_folder;
    const std::string stamp = request.stamp ? request.stamp() : utc_stamp_compact();
    const auto lock = lock_for_step(request, before, stamp, log);
    if (!lock) return fail(lock.error());

    auto record = load_synth_record(voices);
    // No record can ever be saved over a folder: going on would move every
    // synthesised line's file aside and synthesise it again in every build.
    if (!record && record_is_folder(voices)) return fail(std::move(record.error()));
    if (!record) {
        log.warn(fmt::format("合成記録を破棄して作り直します(合成役の既存ファイルは退避して再合成されます): {}",
                             record.error().to_string()));
        record = SynthRecord{};
    }
    auto plan = plan_synthesis(request.lines, voices, *record, stamp, request.config.voice.allow_flac);
    if (!plan)
        return fail(std::move(plan.error()).context(fmt::format("収録フォルダを読めません: {}", path_to_utf8(voices))));
    for (const std::string& warning : plan->warnings) log.warn(warning);

    if (plan->jobs.empty()) {
        move_aside(plan->moves, log);
        log.info(fmt::format("音声合成: 合成記録と一致 {} 行(合成なし)", plan->matched));
        return SynthOutcome{{}, 0, plan->matched};
    }
    std::set<std::string> used;
    for (const SynthJob& job : plan->jobs) used.insert(job.engine);
    SynthStepInput input{std::move(*plan), request.config.engines, std::move(used), log, *record, voices};
    input.control.stop = platform::stop_request_token();
    CapturedSynthesis step = run_synthesis_captured(input);
    replay_captured_events(step.events, log);
    log.info(fmt::format("音声合成: 合成 {} 行、合成記録と一致 {} 行、失敗 {} 行", step.outcome.synthesized,
                         step.outcome.matched, step.outcome.failed.size()));
    return std::move(step.outcome);
}

} // namespace

Result<SynthOutcome> synthesise_for_build(const SynthesisRequest& request, Reporter& log)
{
    const Folder before = look_at(request.voice_folder);
    if (before == Folder::other || (before == Folder::absent && request.voice_dir_given)) return SynthOutcome{};
    auto outcome = [&] {
        // Until the engines are released, a stop signal only asks the step
        // to stop.
        const platform::StopSignalScope stop_scope;
        return synthesise_in(request, before, log);
    }();
    if (outcome && platform::stop_request_token().stop_requested())
        return fail(ErrorKind::Cancelled, "中断の指示を受けたため、音声合成の途中でビルドを止めました");
    return outcome;
}

} // namespace qrn
