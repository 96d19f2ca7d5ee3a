/*
 * Carries out a synthesis plan. run_synthesis first moves aside the strays of up-to-date lines,
 * checks each engine once and each line's own style, then runs the jobs in plan order through a
 * JobRunner. The runner moves a job's files into backup, has the engine write a temporary file,
 * renames it over the target and records its digest. A RecordSaver saves the record between jobs
 * once enough time has passed, and it is saved again at the end. A stop request or an engine
 * timeout fails later jobs, of all engines or that engine, unrun.
 */
#include "qrn-build/synthesis_run.hpp"

#include "platform/fs.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-build/engine_output.hpp"
#include "qrn-build/read_bounded.hpp"
#include "qrn-build/take_preparation.hpp"

#include <fmt/format.h>
#include <map>
#include <utility>
#include <vector>

namespace qrn {

namespace {

namespace fs = std::filesystem;

using MovedPairs = std::vector<std::pair<fs::path, fs::path>>;

// recorded puts a fresh entry in the record; failed and timed_out leave it unchanged, and
// timed_out makes the run skip that engine's later jobs.
enum class JobEnd { recorded, failed, timed_out };

class JobRunner {
public:
    JobRunner(const SynthPlan& plan, SynthRecord& record, const EngineRegistry& registry, Reporter& log)
        : record_(record), registry_(registry), log_(log)
    {
        // Indexed by source; plan_synthesis adds a move for every job source, so the lookup in run
        // finds each one.
        for (const BackupMove& move : plan.moves) backups_.emplace(move.from, move.to);
    }

    // Whether the job left a recorded voice file; timed_out when it failed
    // because the engine did not answer in time.
    JobEnd run(const SynthJob& job)
    {
        const std::string id = format_line_id(job.line_id);
        MovedPairs moved;
        // Sources are moved in order; when one fails, the ones already moved are handed to
        // restore_moved with the error before it is logged.
        for (const fs::path& source : job.move_sources) {
            const BackupMove move{source, backups_.at(source)};
            if (auto done = move_one(move); !done) {
                failed(id, restore_moved(moved, std::move(done.error())));
                return JobEnd::failed;
            }
            moved.emplace_back(move.from, move.to);
        }
        // The engine writes beside the target under the synth.tmp extension, so the target name
        // only receives output that accept_engine_output has passed.
        const fs::path temp = with_extension(job.target, "synth.tmp");
        auto digest = produce(job, temp);
        if (!digest) {
            (void)platform::remove_file(temp);
            // The timeout is judged from the error kind before the error is moved into
            // restore_moved.
            const bool timed_out = digest.error().kind() == ErrorKind::Timeout;
            failed(id, restore_moved(moved, std::move(digest.error())));
            return timed_out ? JobEnd::timed_out : JobEnd::failed;
        }
        // insert_or_assign replaces any older entry for the line, keyed by the script form of the
        // ID.
        record_.entries.insert_or_assign(id, SynthEntry{job.engine, job.text, job.params_hash, std::move(*digest)});
        return JobEnd::recorded;
    }

private:
    // The voice file in place; its digest as it now lies there.
    Result<std::string> produce(const SynthJob& job, const fs::path& temp) const
    {
        // The temporary's name is ours: whatever holds it (left by a killed
        // run or put there) goes, the entry itself and never what it leads
        // to, and the engine creates the file anew.
        if (auto cleared = platform::remove_file(temp); !cleared && cleared.error() != std::errc::no_such_file_or_directory)
            return fail(Error::from_io(cleared.error()).context(path_to_utf8(temp)));
        // The engine's output is checked by accept_engine_output only after the call returns; a
        // refused output is left for run to remove.
        if (auto made = registry_.synthesize(job.engine, job.text, job.request, temp); !made)
            return fail(std::move(made.error()));
        if (auto accepted = accept_engine_output(temp); !accepted) return fail(std::move(accepted.error()));
        if (auto renamed = platform::rename_replacing(temp, job.target); !renamed)
            return fail(Error::from_io(renamed.error()).context(fmt::format("{} に書けません", path_to_utf8(job.target))));
        // Re-read after the rename and without following links, so the recorded digest is of the
        // target itself.
        const auto bytes = read_regular_file(job.target, MAX_TAKE_BYTES, false);
        if (!bytes)
            return fail(Error::from_io(bytes.error()).context(fmt::format("{} を読み直せません", path_to_utf8(job.target))));
        return sha256_hex(*bytes);
    }

    void failed(const std::string& id, const Error& error) const
    {
        log_.error(fmt::format("{}: 合成に失敗しました: {}", id, error.to_string()));
    }

    SynthRecord& record_;
    const EngineRegistry& registry_;
    Reporter& log_;
    std::map<fs::path, fs::path> backups_;
};

// Saves the record now and then while the jobs run.
class RecordSaver {
public:
    RecordSaver(const SynthRecord& record, const fs::path& folder, const SynthRunControl& control)
        : record_(record), folder_(folder), control_(control), last_(control.clock())
    {
    }

    // A failure is left to the save at the end of the run to report.
    void after_job()
    {
        const auto now = control_.clock();
        // Example: with a save_interval of 30 s, jobs ending 10 s and 25 s after the last save do
        // not save, while one ending at 31 s saves and restarts the interval.
        if (now - last_ < control_.save_interval) return;
        last_ = now;
        (void)save_synth_record(record_, folder_);
    }

private:
    const SynthRecord& record_;
    const fs::path& folder_;
    const SynthRunControl& control_;
    std::chrono::steady_clock::time_point last_;
};

// The jobs after `index` that would still run on the engine.
std::size_t jobs_left(const SynthPlan& plan, std::size_t index, const std::set<LineId>& passed_over)
{
    // Counts later jobs on the same engine that were not passed over; it only feeds the timeout
    // warning, so style-failed lines are left out.
    std::size_t count = 0;
    for (std::size_t i = index + 1; i < plan.jobs.size(); ++i)
        if (plan.jobs[i].engine == plan.jobs[index].engine && !passed_over.contains(plan.jobs[i].line_id)) ++count;
    return count;
}

// The engines that answer, from the jobs' engine names in byte order.
std::set<std::string, std::less<>> unusable_engines(const SynthPlan& plan, const EngineRegistry& registry, Reporter& log)
{
    // Each distinct engine name is checked once with ensure_ready, an unregistered name failing as
    // NotFound; the returned set holds the names that failed, each logged once.
    std::set<std::string, std::less<>> names;
    for (const SynthJob& job : plan.jobs) names.insert(job.engine);
    std::set<std::string, std::less<>> unusable;
    for (const std::string& name : names) {
        const auto engine = registry.get(name);
        auto ready = engine ? engine->ensure_ready() : fail(ErrorKind::NotFound, "エンジンが登録されていません");
        if (ready) continue;
        log.error(fmt::format("音声合成エンジン {} を使えません: {}", name, ready.error().to_string()));
        unusable.insert(name);
    }
    return unusable;
}

} // namespace

std::set<fs::path> collect_job_move_sources(const SynthPlan& plan)
{
    std::set<fs::path> sources;
    for (const SynthJob& job : plan.jobs) sources.insert(job.move_sources.begin(), job.move_sources.end());
    return sources;
}

void move_matched_aside(const SynthPlan& plan, Reporter& log)
{
    // Moves that belong to jobs are left for JobRunner, which makes them just before each job; the
    // rest, strays of up-to-date lines, are moved now.
    const std::set<fs::path> job_sources = collect_job_move_sources(plan);
    std::vector<BackupMove> moves;
    for (const BackupMove& move : plan.moves)
        if (!job_sources.contains(move.from)) moves.push_back(move);
    move_aside(moves, log);
}

SynthOutcome run_synthesis(const SynthPlan& plan, SynthRecord& record, const EngineRegistry& registry,
                           const fs::path& voice_folder, Reporter& log, const SynthRunControl& control)
{
    SynthOutcome outcome;
    outcome.matched = plan.matched;
    move_matched_aside(plan, log);
    // With no jobs, no engine is checked and the record is not saved.
    if (plan.jobs.empty()) return outcome;

    const auto unusable = unusable_engines(plan, registry, log);
    std::set<LineId> style_failed;
    for (const SynthJob& job : plan.jobs) {
        // Only lines that chose their own style are checked, and not on unusable engines, whose
        // lines fail below anyway.
        if (!job.style_override || unusable.contains(job.engine)) continue;
        if (auto valid = registry.validate_style(job.engine, job.request); !valid) {
            log.error(fmt::format("{}: style={} を使えません: {}", format_line_id(job.line_id), job.request.style,
                                  valid.error().to_string()));
            style_failed.insert(job.line_id);
        }
    }
    // Style failures count as failed from the start and are skipped in the loop with no second
    // message.
    outcome.failed = style_failed;

    JobRunner runner(plan, record, registry, log);
    RecordSaver saver(record, voice_folder, control);
    std::set<std::string, std::less<>> timed_out;
    for (std::size_t index = 0; index < plan.jobs.size(); ++index) {
        const SynthJob& job = plan.jobs[index];
        if (style_failed.contains(job.line_id)) continue;
        // Reported once, when the stop came or the engine timed out.
        if (control.stop.stop_requested() || timed_out.contains(job.engine)) {
            outcome.failed.insert(job.line_id);
            continue;
        }
        // An unusable engine gets one message per line, unlike a stop or a timeout.
        if (unusable.contains(job.engine)) {
            log.error(fmt::format("{}: エンジン {} を使えないため合成できません", format_line_id(job.line_id), job.engine));
            outcome.failed.insert(job.line_id);
            continue;
        }
        const JobEnd end = runner.run(job);
        if (end == JobEnd::recorded) {
            ++outcome.synthesized;
            saver.after_job();
            continue;
        }
        outcome.failed.insert(job.line_id);
        // A timeout under a stop request does not mark the engine, because every later job fails
        // on the stop anyway.
        if (end != JobEnd::timed_out || control.stop.stop_requested()) continue;
        timed_out.insert(job.engine);
        // Example: jobs A, B and C share an engine and B failed its style check; A times out, so
        // left counts only C, giving 1, and C fails unrun.
        if (const std::size_t left = jobs_left(plan, index, style_failed); left > 0)
            log.warn(fmt::format("音声合成エンジン {} が時間内に応答しなかったため、このエンジンの残り {} 行は合成しません",
                                 job.engine, left));
    }
    // interrupted reflects the stop state after the loop; the record is saved even after a stop so
    // entries already made persist, and a failed save only warns.
    outcome.interrupted = control.stop.stop_requested();
    if (auto saved = save_synth_record(record, voice_folder); !saved)
        log.warn(fmt::format("合成記録を保存できません: {}", saved.error().to_string()));
    return outcome;
}

} // namespace qrn
