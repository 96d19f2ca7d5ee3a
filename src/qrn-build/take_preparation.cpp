/*
 * Each line ID's take is made ready through the work cache: prepare_takes runs prepare_line_take
 * for every index over the worker threads with run_in_order and takes the results in line order,
 * replaying each line's messages into the reporter before anything else. prepare_into turns the
 * candidate files into either a problem (none, several, or dropped because synthesis failed) or a
 * TakeWork. TakeWork::run reads the bytes once, checks the header, keys the cache on their digest,
 * takes the resampled samples from the cache or decodes them, finds the speech span, and then
 * reuses a cached finished line or measures, gains, fades and stores a new one. A Stop separates a
 * take problem, which becomes a placeholder, from a cache failure, which ends the run. The cache
 * is saved as lines arrive when due, and once more at the end in any case.
 */
#include "qrn-build/take_preparation.hpp"

#include "qrn-audio/loudness.hpp"
#include "qrn-audio/normalize.hpp"
#include "qrn-audio/speech_span.hpp"
#include "qrn-audio/voice_take.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/cache_keys.hpp"
#include "qrn-build/decimals.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-build/read_bounded.hpp"

#include <cmath>
#include <expected>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <new>

namespace qrn {

namespace {

namespace fs = std::filesystem;

// Why a take's preparation ended without audio: the take has a problem (its
// warning already logged), or the cache failed and the run with it.
struct Stop {
    // The helpers below always set exactly one of the two: `problem` marks a placeholder line,
    // `failure` ends the whole run.
    std::optional<TakeProblem> problem;
    std::optional<Error> failure;
};
template <class T>
using Step = std::expected<T, Stop>;

std::unexpected<Stop> problem(TakeProblem p) { return std::unexpected(Stop{p, std::nullopt}); }
std::unexpected<Stop> failure(Error e) { return std::unexpected(Stop{std::nullopt, std::move(e)}); }

// The preparation of the one file of a line.
class TakeWork {
public:
    // The three cache entry names come from the ID: the resampled one uses the file form, the two
    // line entries the shown form. `file_` is only a reference, so the path must outlive the
    // TakeWork, as prepare_into's candidate span does.
    TakeWork(LineId id, const fs::path& file, WorkCache& cache, const VoiceConfig& voice,
             const NormalizeConfig& normalize, LogLines& log)
        : shown_(format_line_id(id)), file_(file), file_name_(collect_file_names({&file, 1}).front()),
          resampled_("resampled/" + format_line_file_id(id) + ".wav"), lines_("lines/" + shown_ + ".wav"),
          prefade_("lines_prefade/" + shown_ + ".wav"), cache_(cache), voice_(voice), normalize_(normalize), log_(log)
    {
    }

    // The byte buffer, which may be up to MAX_TAKE_BYTES, exists only inside the block below, so
    // it is freed before span detection and normalisation work on the samples.
    Step<LineAudio> run()
    {
        std::string resampled_key;
        std::vector<float> samples;
        {
            const auto bytes = read_regular_file(file_, MAX_TAKE_BYTES, true);
            if (!bytes) return unreadable(Error::from_io(bytes.error()));
            // A take its header refuses (too long, say) is never decoded and
            // never meets the cache, not even an entry of an older run.
            if (auto header = check_take_header(*bytes, codec_by_extension(file_)); !header)
                return refused(header.error());
            // The key is derived from the digest of the same bytes that get decoded, so the
            // samples and their key always match.
            resampled_key = resampled_cache_key(sha256_hex(*bytes));
            auto converted = resampled(*bytes, resampled_key);
            // The error is already a Stop (a problem or a cache failure), so it is passed on
            // unchanged.
            if (!converted) return std::unexpected(std::move(converted.error()));
            samples = std::move(*converted);
        }
        return finished(samples, resampled_key);
    }

private:
    std::unexpected<Stop> unreadable(const Error& error)
    {
        log_.warn(fmt::format("{}: 読み込めません: {}: {}", shown_, file_name_, error.to_string()));
        return problem(TakeProblem::unreadable);
    }

    std::unexpected<Stop> refused(const Error& error)
    {
        // Errors that take_unreadable accepts are reported as unreadable rather than as a bad
        // format, whether they come from the header check or from decoding.
        if (take_unreadable(error)) return unreadable(error);
        log_.warn(fmt::format("{}: 形式が不正です: {}: {}", shown_, file_name_, error.to_string()));
        return problem(TakeProblem::bad_format);
    }

    // The take at 48 kHz: from the cache, or decoded from the bytes read.
    Step<std::vector<float>> resampled(std::string_view bytes, const std::string& key)
    {
        // A cache hit whose samples then cannot be read is a cache failure that ends the run, not
        // a problem of this take.
        if (cache_.lookup(resampled_, key)) {
            auto samples = cache_.read_samples(resampled_);
            if (!samples) return failure(std::move(samples.error()));
            return std::move(*samples);
        }
        auto decoded = decode_voice_take(bytes, codec_by_extension(file_));
        // A file whose header passed but whose decoding fails still ends as bad_format or
        // unreadable, never as a run failure.
        if (!decoded) return refused(decoded.error());
        if (auto stored = cache_.store(resampled_, key, *decoded, std::nullopt); !stored)
            return failure(std::move(stored.error()));
        return std::move(*decoded);
    }

    // The finished line: from the cache when its span and settings match.
    Step<LineAudio> finished(std::span<const float> samples, const std::string& resampled_key)
    {
        const auto span = detect_speech_span(samples, voice_.trim_threshold_db, voice_.trim_head_margin_ms,
                                             voice_.trim_tail_margin_ms);
        // No span means the whole take lies at or below the trim threshold.
        if (!span) {
            log_.warn(fmt::format("{}: 音がありません(全区間が {} dBFS 以下): {}", shown_,
                                  format_number(voice_.trim_threshold_db), file_name_));
            cache_.release(resampled_);
            return problem(TakeProblem::silent);
        }
        const std::string key = lines_cache_key(resampled_key, span->src_start, span->src_end, voice_, normalize_);
        const auto line = cache_.lookup(lines_, key);
        // This holds when no prefade dump is asked for, or when a prefade entry exists under the
        // same key as the line.
        const bool prefade = !normalize_.dump_prefade || cache_.lookup(prefade_, key).has_value();
        // Reuse needs the line entry, its normalisation record, the prefade entry where required,
        // and a record that matches this span and these settings; any miss falls through to made.
        if (line && line->norm && prefade && made_of(*line->norm, *span)) {
            auto cached = cache_.read_samples(lines_);
            if (!cached) return failure(std::move(cached.error()));
            // The cached sample count must equal the span's length, for example 48000 for
            // src_start 4800 and src_end 52800; a different count means the entry is rebuilt
            // rather than used.
            if (cached->size() == span->src_end - span->src_start) {
                // Warnings are kept in the record so that a cached line logs the same warnings as
                // a freshly made one.
                for (const std::string& warning : line->norm->warnings)
                    log_.warn(fmt::format("{}: {}", shown_, warning));
                return LineAudio{std::move(*cached), *line->norm, samples.size()};
            }
        }
        return made(samples, *span, key);
    }

    // Whether a cached record is the one this span and these settings make:
    // one edited by hand (its key and digest still right) may hold any span
    // or gain, and is made again rather than trusted.
    bool made_of(const NormMeta& norm, const SpeechSpan& span) const
    {
        // All four bounds must match exactly before the gain is looked at.
        if (norm.src_start != span.src_start || norm.src_end != span.src_end ||
            norm.measure_start != span.measure_start || norm.measure_end != span.measure_end)
            return false;
        // The gain is worked out again from the stored loudness with the current targets and
        // limits, and each value must equal the stored one exactly.
        const auto gain = clamp_norm_gain(norm.measured_lufs, normalize_.target_lufs, normalize_.max_boost_db,
                                          normalize_.max_cut_db);
        return gain && gain->requested_gain_db == norm.requested_gain_db && gain->norm_gain_db == norm.norm_gain_db &&
               gain->clamped == norm.norm_clamped;
    }

    // Measured, normalised and faded anew, and stored.
    Step<LineAudio> made(std::span<const float> samples, const SpeechSpan& span, const std::string& key)
    {
        // Loudness is measured over the measure range, but the gain is applied to the src range
        // cut out below.
        const auto loudness = loudness_mono(samples.subspan(span.measure_start, span.measure_end - span.measure_start));
        if (!loudness) return unmeasurable(fmt::format("{}: ラウドネスを測定できません: {}", shown_, file_name_));
        const auto gain = clamp_norm_gain(*loudness, normalize_.target_lufs, normalize_.max_boost_db,
                                          normalize_.max_cut_db);
        if (!gain)
            return unmeasurable(fmt::format("{}: ラウドネスを測定できません(有限でない値): {}", shown_, file_name_));

        NormMeta norm{*loudness,       gain->requested_gain_db, gain->norm_gain_db, gain->clamped,
                      span.measure_start, span.measure_end,     span.src_start,     span.src_end, {}};
        if (gain->clamped)
            norm.warnings.push_back(fmt::format("正規化のゲインが制限に掛かりました(必要 {} dB、適用 {} dB)",
                                                signed_fixed_decimals(gain->requested_gain_db, 1),
                                                signed_fixed_decimals(gain->norm_gain_db, 1)));
        // This converts decibels to a linear factor: 6 dB gives 10^0.3 ≈ 1.995, and -20 dB gives
        // 0.1.
        const auto factor = static_cast<float>(std::pow(10.0, gain->norm_gain_db / 20.0));
        std::vector<float> line(samples.begin() + static_cast<std::ptrdiff_t>(span.src_start),
                                samples.begin() + static_cast<std::ptrdiff_t>(span.src_end));
        for (float& sample : line) sample *= factor;
        // The prefade copy is stored before the edge fades, under the same key as the finished
        // line, which is what the reuse check in finished looks up.
        if (normalize_.dump_prefade)
            if (auto stored = cache_.store(prefade_, key, line, std::nullopt); !stored)
                return failure(std::move(stored.error()));
        apply_edge_fades(line);
        // The line is stored together with its record, so a later lookup finds `line->norm` for
        // the reuse check.
        if (auto stored = cache_.store(lines_, key, line, norm); !stored) return failure(std::move(stored.error()));
        for (const std::string& warning : norm.warnings) log_.warn(fmt::format("{}: {}", shown_, warning));
        // source_length is the length of the whole resampled take, not of the cut line; trim_of
        // needs it for the tail.
        return LineAudio{std::move(line), std::move(norm), samples.size()};
    }

    // The resampled file goes at the prune: no line is made of it.
    std::unexpected<Stop> unmeasurable(std::string warning)
    {
        log_.warn(warning);
        cache_.release(resampled_);
        return problem(TakeProblem::unmeasurable);
    }

    std::string shown_; // S01-L001
    const fs::path& file_;
    std::string file_name_;
    std::string resampled_;
    std::string lines_;
    std::string prefade_;
    WorkCache& cache_;
    const VoiceConfig& voice_;
    const NormalizeConfig& normalize_;
    LogLines& log_;
};

// Only a missing or duplicate file gets its own detail here; the other problems logged their
// specific warning earlier.
std::string placeholder_detail(TakeProblem p, std::span<const std::string> files)
{
    switch (p) {
    case TakeProblem::no_file: return "収録ファイルがありません";
    case TakeProblem::duplicate: return fmt::format("同じ台詞のファイルが複数あります: {}", fmt::join(files, ", "));
    default: return "収録ファイルを使えません";
    }
}

// The head is the floored ms of src_start. The tail is the difference of two rounded-up ms values
// (the whole take and src_end), not the rounding of the samples left over.
TakeTrim trim_of(const LineAudio& audio)
{
    const auto ms_ceil = [](std::uint64_t samples) { return samples_to_ms_ceil(static_cast<std::int64_t>(samples)); };
    return {samples_to_ms_floor(static_cast<std::int64_t>(audio.norm.src_start)),
            ms_ceil(audio.source_length) - ms_ceil(audio.norm.src_end)};
}

// When synthesis failed, the candidates are cleared before record.files is filled, so the record
// lists no files and the line becomes no_file.
void prepare_into(LineTake& out, LineId id, std::span<const fs::path> candidates, bool synthesis_failed,
                  WorkCache& cache, const VoiceConfig& voice, const NormalizeConfig& normalize)
{
    const std::string shown = format_line_id(id);
    out.record.id = format_line_file_id(id);
    if (synthesis_failed && !candidates.empty()) {
        out.log.warn(fmt::format("{}: 合成に失敗したため、既存のファイルを使いません: {}", shown,
                                 fmt::join(collect_file_names(candidates), ", ")));
        candidates = {};
    }
    out.record.files = collect_file_names(candidates);

    // With zero or several candidates no file is read at all.
    Step<LineAudio> audio = candidates.empty()     ? problem(TakeProblem::no_file)
                            : candidates.size() > 1 ? problem(TakeProblem::duplicate)
                                                    : TakeWork(id, candidates.front(), cache, voice, normalize, out.log).run();
    if (audio) {
        // A usable slot carries false, the no_file value and the finished length in samples; the
        // placeholder slot below carries true, its problem and 0.
        out.slot = TakeSlot{false, TakeProblem::no_file, static_cast<std::int64_t>(audio->samples.size())};
        out.record.trim = trim_of(*audio);
        out.audio = std::move(*audio);
        return;
    }
    // A failure leaves the slot and record as they are; only the log and the failure matter,
    // because the run stops.
    if (audio.error().failure) {
        out.failure = std::move(audio.error().failure);
        return;
    }
    const TakeProblem p = *audio.error().problem;
    out.log.warn(fmt::format("{}: 不足({})。仮の無音を置きます: {}", shown, take_problem_name(p),
                             placeholder_detail(p, out.record.files)));
    out.slot = TakeSlot{true, p, 0};
    out.record.problem = p;
}

} // namespace

std::string_view take_problem_name(TakeProblem problem)
{
    switch (problem) {
    case TakeProblem::no_file: return "no_file";
    case TakeProblem::duplicate: return "duplicate";
    case TakeProblem::unreadable: return "unreadable";
    case TakeProblem::silent: return "silent";
    case TakeProblem::bad_format: return "bad_format";
    case TakeProblem::unmeasurable: return "unmeasurable";
    }
    // Reached only for a value outside the enumerators.
    return "no_file";
}

std::vector<std::string> collect_file_names(std::span<const fs::path> paths)
{
    std::vector<std::string> names;
    names.reserve(paths.size());
    // A path without a final name yields an empty name rather than being skipped, so names stay
    // index-aligned with the paths.
    for (const fs::path& path : paths) names.push_back(to_utf8_lossy(final_name(path).value_or(std::string())));
    return names;
}

LineTake prepare_line_take(LineId id, std::span<const fs::path> candidates, bool synthesis_failed, WorkCache& cache,
                           const VoiceConfig& voice, const NormalizeConfig& normalize)
{
    LineTake out;
    try {
        prepare_into(out, id, candidates, synthesis_failed, cache, voice, normalize);
    } catch (const std::bad_alloc&) {
        out.failure = Error(ErrorKind::Internal, "メモリが足りません").context(format_line_id(id));
    }
    return out;
}

Result<PreparedTakes> prepare_takes(std::span<const LineId> ids, const VoiceScan& scan,
                                    const std::set<LineId>& synthesis_failed, WorkCache& cache,
                                    const VoiceConfig& voice, const NormalizeConfig& normalize, Reporter& log,
                                    std::size_t workers)
{
    PreparedTakes out;
    std::optional<Error> failed;
    const auto work = [&](std::size_t i) {
        const auto found = scan.files.find(ids[i]);
        // A line ID the scan did not find gets an empty span and so becomes no_file.
        const std::span<const fs::path> candidates =
            found == scan.files.end() ? std::span<const fs::path>() : std::span<const fs::path>(found->second);
        return prepare_line_take(ids[i], candidates, synthesis_failed.contains(ids[i]), cache, voice, normalize);
    };
    const auto consume = [&](std::size_t i, LineTake& take) {
        // The log is replayed before the failure check, so the failing line's messages still reach
        // the reporter.
        take.log.replay(log);
        if (take.failure) {
            failed = std::move(take.failure);
            // Returning false hands the failure to run_in_order; the error is kept in `failed` for
            // the return below.
            return false;
        }
        out.table.insert_or_assign(ids[i], take.slot);
        out.records.push_back(std::move(take.record));
        if (take.audio) out.audio.insert_or_assign(ids[i], std::move(*take.audio));
        // A due save that fails is treated like a cache failure of the line.
        if (auto saved = cache.save_if_due(); !saved) {
            failed = std::move(saved.error());
            return false;
        }
        return true;
    };
    run_in_order<LineTake>(ids.size(), workers, [&] { return work; }, consume);
    // What was stored is kept, also when the run fails here.
    auto saved = cache.save();
    // An error from the loop takes precedence over one from the final save.
    if (failed) return fail(std::move(*failed));
    if (!saved) return fail(std::move(saved.error()));
    return out;
}

} // namespace qrn
