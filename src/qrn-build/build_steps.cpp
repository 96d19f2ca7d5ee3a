/*
 * Runs one build from parsed inputs to written outputs in a fixed order. Old outputs are removed
 * and the work cache opened, missing lines are synthesised, the voice folder is scanned and takes
 * prepared. Then lines are placed, processed and mixed, the files written, and the cache pruned.
 * Run carries the request, config, inputs, log and tuning through each step, and each step names
 * its stage through the optional callback. A failing step returns its error; placement errors end
 * the build with 2, and a finished build returns 0 or 1.
 */
#include "qrn-build/build_steps.hpp"

#include "platform/fs.hpp"
#include "qrn-audio/processor.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/build_files.hpp"
#include "qrn-build/build_outputs.hpp"
#include "qrn-build/decimals.hpp"
#include "qrn-build/line_processing.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-build/take_preparation.hpp"
#include "qrn-build/voice_scan.hpp"
#include "qrn-build/work_cache.hpp"
#include "qrn-export/mix.hpp"
#include "qrn-export/mix_sounds.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <variant>

namespace qrn {

namespace {

namespace fs = std::filesystem;

// One run of the body: its inputs and where it reports.
struct Run {
    const BuildRequest& request;
    const Config& config;
    const BuildInputs& inputs;
    BuildLog& log;
    const BuildTuning& tuning;

    void stage(std::string_view name) const
    {
        if (tuning.on_stage) tuning.on_stage(name);
    }
    // A worker count of 0 in the tuning falls back to parallelism_or_one().
    std::size_t workers() const { return tuning.workers != 0 ? tuning.workers : parallelism_or_one(); }
    std::string folder_text() const { return path_to_utf8(request.script_folder); }
};

Result<WorkCache> open_cache(const Run& run)
{
    run.stage("outputs");
    // The previous outputs are removed before anything else, so a build that fails later cannot
    // leave old outputs beside new ones.
    if (auto removed = remove_build_outputs(run.request.script_folder); !removed)
        return fail(std::move(removed.error()).context(fmt::format("前回の出力を消せません: {}", run.folder_text())));
    for (const std::string& warning : run.inputs.warnings) run.log.warn(warning);

    run.stage("cache");
    // The no_cache flag goes to the cache, which may leave a notice that is logged as info.
    auto cache = WorkCache::open(run.request.script_folder / "work", run.request.no_cache);
    if (!cache) return fail(std::move(cache.error()).context(fmt::format("work/ に書き込めません: {}", run.folder_text())));
    if (auto notice = cache->take_notice()) run.log.info(*notice);
    return cache;
}

// The voice folder must be a folder. With --voice-dir, something else there
// is left to the scan to refuse.
Result<void> check_voice_folder(const BuildRequest& request)
{
    const fs::path& voices = request.voice_folder;
    const auto kind = platform::target_kind(voices);
    if (kind && *kind == platform::EntryKind::folder) return {};
    const std::string shown = path_to_utf8(voices);
    // Without --voice-dir, anything but a folder at the default place is reported missing, with a
    // hint to create it or to pass --voice-dir.
    if (!request.voice_dir_given)
        return fail(ErrorKind::NotFound,
                    fmt::format("収録フォルダがありません: {}(台本と同じ場所に voices フォルダを作るか、--voice-dir で指定してください)",
                                shown));
    // With --voice-dir, only a missing path fails here.
    if (!platform::entry_exists(voices)) return fail(ErrorKind::NotFound, fmt::format("収録フォルダがありません: {}", shown));
    return {};
}

Result<VoiceScan> scan_takes(const Run& run, std::span<const LineId> ids)
{
    run.stage("scan");
    if (auto checked = check_voice_folder(run.request); !checked) return fail(std::move(checked.error()));
    auto scan = scan_voice_folder(run.request.voice_folder, ids, run.config.voice.allow_flac);
    if (!scan) {
        // The scan names the folder itself when the listing fails.
        const std::string context = fmt::format("収録フォルダを読めません: {}", path_to_utf8(run.request.voice_folder));
        // The folder context is added only when the scan's chain does not already begin with the
        // same text, so the message never names the folder twice.
        if (scan.error().chain().front() != context) scan.error().context(context);
        return fail(std::move(scan.error()));
    }
    for (const std::string& warning : scan->warnings) run.log.warn(warning);
    return scan;
}

Result<std::set<LineId>> synthesise(const Run& run, std::span<const IdLine> lines)
{
    // Returns the ids whose synthesis failed. The set is empty when no line needs synthesis, and
    // then the stage is not reported.
    if (!needs_synthesis(lines)) return std::set<LineId>{};
    run.stage("synthesis");
    const SynthesisRequest request{lines, run.request.voice_folder, run.request.voice_dir_given, run.config};
    auto outcome = synthesise_for_build(request, run.log);
    if (!outcome) return fail(std::move(outcome.error()));
    return std::move(outcome->failed);
}

// The placement, or none when its errors end the run (logged here).
std::optional<Placement> place(const Run& run, std::span<const FlatItem> items, const TakeTable& takes)
{
    run.stage("placement");
    // Placement warnings are logged either way. On errors, every error is logged, followed by a
    // line saying nothing was output.
    Placement placement = place_audio_timeline(items, takes, run.config.voice.placeholder_ms_per_char);
    for (const std::string& warning : placement.warnings) run.log.warn(warning);
    if (placement.errors.empty()) return placement;
    for (const std::string& error : placement.errors) run.log.error(error);
    run.log.error("出力していません");
    return std::nullopt;
}

// Every placed line in its room, then the three tracks and the master.
Result<MixedTracks> mix(const Run& run, std::span<const FlatItem> items, const Placement& placement,
                        LineAudioMap& audio)
{
    run.stage("processor");
    // The processor is calibrated once per run and used for every line; its reference gain is
    // logged to four decimals.
    auto processor = build_voice_processor(run.config.audio);
    if (!processor) return fail(std::move(processor.error()).context("音響処理の較正に失敗しました"));
    run.log.info(fmt::format("基準ゲイン(較正値): {}", fixed_decimals((*processor)->reference_gain, 4)));

    run.stage("voices");
    // Lines are processed with the run's worker count, taking their samples from `audio`.
    auto lines = process_placed_lines(placement, items, run.inputs.sections, audio, **processor, run.workers());
    if (!lines) return fail(std::move(lines.error()));

    run.stage("mix");
    auto mixed = mix_tracks(MixInput{std::move(*lines), placement.events, load_mix_sounds(placement.events),
                                     run.config.bgm, placement.end_samples(), run.config.mix.master_ceiling_db});
    if (!mixed) return fail(std::move(mixed.error()));
    for (const std::string& warning : mixed->warnings) run.log.warn(warning);
    return mixed;
}

Result<int> finish(const Run& run, WorkCache cache, const Placement& placement, bool synthesis_failed)
{
    run.stage("prune");
    // The cache is moved in and pruned before the log's write error is checked, so a prune failure
    // is the one reported.
    if (auto pruned = std::move(cache).prune(); !pruned) return fail(std::move(pruned.error()));
    if (auto logged = run.log.check_write_error(); !logged) return fail(std::move(logged.error()));
    const auto missing = std::ranges::count_if(placement.lines, [](const PlacedLine& l) { return l.take.has_value(); });
    run.log.info(
        fmt::format("台詞 {} 行(不足 {} 行)を出力しました: {}", placement.lines.size(), missing, run.folder_text()));
    // Any logged warning or failed synthesis makes the result 1 rather than 0.
    return run.log.warnings() > 0 || synthesis_failed || missing > 0 ? 1 : 0;
}

} // namespace

std::vector<LineId> collect_line_ids(std::span<const FlatItem> items)
{
    std::vector<LineId> ids;
    // Built from collect_id_lines, so the ids follow the same order as the id lines.
    for (const IdLine& line : collect_id_lines(items)) ids.push_back(line.id);
    return ids;
}

std::vector<IdLine> collect_id_lines(std::span<const FlatItem> items)
{
    std::vector<IdLine> lines;
    // Only dialogue items that carry an id are kept, in script order; all other items are skipped.
    for (const FlatItem& flat : items)
        if (const auto* dialogue = std::get_if<item::Dialogue>(flat.item); dialogue && dialogue->id)
            lines.push_back({*dialogue->id, dialogue});
    return lines;
}

// The result is an empty name when the path has no final component.
std::string script_file_name(const fs::path& script) { return to_utf8_lossy(final_name(script).value_or("")); }

Result<int> build_steps(const BuildRequest& request, const Config& config, const BuildInputs& inputs, BuildLog& log,
                        const BuildTuning& tuning)
{
    const Run run{request, config, inputs, log, tuning};
    auto cache = open_cache(run);
    if (!cache) return fail(std::move(cache.error()));

    const std::vector<FlatItem> items = flatten_script_items(inputs.sections);
    const std::vector<IdLine> id_lines = collect_id_lines(items);
    const std::vector<LineId> ids = collect_line_ids(items);
    // Synthesis runs before the scan, so the scan finds the files synthesis writes.
    auto failed = synthesise(run, id_lines);
    if (!failed) return fail(std::move(failed.error()));
    auto scan = scan_takes(run, ids);
    if (!scan) return fail(std::move(scan.error()));

    run.stage("takes");
    auto takes = prepare_takes(ids, *scan, *failed, *cache, config.voice, config.normalize, log, run.workers());
    if (!takes) return fail(std::move(takes.error()));
    const auto placement = place(run, items, takes->table);
    // The placement errors are already logged, and 2 sets this end apart from an error result and
    // from the 0 or 1 of a finished build.
    if (!placement) return 2;

    // Taken before the lines' samples are handed to the processor.
    const LineAudioInfos line_audio = build_line_audio_infos(takes->audio);
    auto mixed = mix(run, items, *placement, takes->audio);
    if (!mixed) return fail(std::move(mixed.error()));
    // The lines' samples are released once the mix is made, before the files are written.
    takes->audio.clear();

    const BuildFiles files{request, config, inputs, *placement, takes->records, line_audio};
    if (auto written = write_build_files(files, std::move(*mixed), log, tuning.on_stage); !written)
        return fail(std::move(written.error()));
    // The cache is moved into finish, which prunes it, so it is not used afterwards.
    return finish(run, std::move(*cache), *placement, !failed->empty());
}

} // namespace qrn
