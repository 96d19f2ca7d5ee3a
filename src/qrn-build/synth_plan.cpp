/*
 * Builds the synthesis plan line by line. The voice folder is scanned once for the files of every
 * line, then a LinePlanner compares each synthesised line's target, by SHA-256 digest, with its
 * synth.json entry. A matching line is counted and only its stray files are queued for backup.
 * Otherwise a job is added whose move sources are the target when present, then the strays. One
 * TakenNames is shared by all lines of the run when backup names are chosen.
 */
#include "qrn-build/synth_plan.hpp"

#include "platform/fs.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/read_bounded.hpp"
#include "qrn-build/take_preparation.hpp"
#include "qrn-build/voice_scan.hpp"

#include <fmt/format.h>
#include <map>
#include <optional>

namespace qrn {

namespace {

namespace fs = std::filesystem;

using LineFiles = std::map<LineId, std::vector<fs::path>>;

std::string name_text(const fs::path& path) { return to_utf8_lossy(final_name(path).value_or("")); }

// A missing voice folder, or a path that is not a folder, gives an empty map rather than an error,
// so every line then has no files; only a failed scan fails.
Result<LineFiles> files_of_lines(std::span<const IdLine> lines, const fs::path& voice_folder, bool allow_flac)
{
    const auto kind = platform::target_kind(voice_folder);
    if (!kind || *kind != platform::EntryKind::folder) return LineFiles{};
    std::vector<LineId> ids;
    for (const IdLine& line : lines) ids.push_back(line.id);
    auto scan = scan_voice_folder(voice_folder, ids, allow_flac);
    if (!scan) return fail(std::move(scan.error()));
    return std::move(scan->files);
}

// One line's planning.
class LinePlanner {
public:
    LinePlanner(SynthPlan& plan, const fs::path& voice_folder, std::string_view stamp, TakenNames& taken)
        : plan_(plan), voice_folder_(voice_folder), stamp_(stamp), taken_(taken)
    {
    }

    Result<void> plan(const IdLine& line, std::span<const fs::path> files, const SynthRecord& record)
    {
        const SynthSpec& spec = *line.line->synth;
        // The record is keyed by the script form of the ID, while the target file name uses the
        // file form.
        const std::string id = format_line_id(line.id);
        const std::string file = format_line_file_id(line.id);
        const fs::path target = voice_folder_ / path_from_utf8(file + ".wav");
        bool present = false;
        std::vector<fs::path> others;
        for (const fs::path& candidate : files) {
            // Files are matched to the target by file name only; every other file the scan gave
            // the line is a stray to be moved aside.
            if (candidate.filename() == target.filename()) present = true;
            else others.push_back(candidate);
        }
        std::optional<std::string> digest;
        if (present) {
            // A present target is read through links, capped at the take size; a read failure
            // fails the whole plan, not just this line.
            const auto bytes = read_regular_file(target, MAX_TAKE_BYTES, true);
            if (!bytes)
                return fail(Error::from_io(bytes.error()).context(fmt::format("{} を読めません", path_to_utf8(target))));
            digest = sha256_hex(*bytes);
        }
        const auto found = record.entries.find(id);
        const SynthEntry* entry = found == record.entries.end() ? nullptr : &found->second;
        // Only true when the target exists, has an entry, and its digest equals the recorded one;
        // an absent target never matches.
        const bool same_file = digest && entry && entry->file_sha256 == *digest;

        // A voice=rec line never gets a job: a leftover synthesised file only draws a warning, and
        // neither the target nor its strays are moved.
        if (line.line->voice_rec) {
            if (same_file)
                warn(fmt::format("{}: voice=rec ですが、合成の残りです({}.wav)。収録に差し替えるなら削除してください", id, file));
            return {};
        }

        SynthJob job{target, std::string(*line.line->reading()), spec.engine,
                     SynthRequest{spec.speaker_name, spec.style, spec.language, spec.params},
                     compute_params_hash(spec), {}, line.id, spec.style_override};
        // Example: a target whose entry has the same digest, engine, text and params_hash counts
        // as matched; no entry, another digest or any other difference queues the target for
        // backup and a new job.
        if (present) {
            if (!entry) {
                warn(fmt::format("{}: 合成記録にないファイルを退避して合成します({}.wav)", id, file));
            } else if (!same_file) {
                warn(fmt::format("{}: 合成記録と中身が違うファイルを退避して合成します({}.wav)", id, file));
            } else if (entry->engine == job.engine && entry->text == job.text && entry->params_hash == job.params_hash) {
                ++plan_.matched;
                // These moves belong to no job, so run_synthesis makes them before any synthesis
                // starts.
                for (const fs::path& other : others) {
                    warn(fmt::format("{}: 同じ台詞の別の名前のファイルを退避します({})。合成済みの {}.wav を使います", id,
                                     name_text(other), file));
                    add_move(other);
                }
                return {};
            } else {
                warn(fmt::format("{}: 台詞またはパラメータが変わったため、{}.wav を退避して再合成します", id, file));
            }
            // The target goes first in move_sources, ahead of the strays, which keeps the order
            // SynthJob describes.
            job.move_sources.push_back(target);
        }
        for (const fs::path& other : others) {
            warn(fmt::format("{}: 同じ台詞の別の名前のファイルを退避して合成します({})", id, name_text(other)));
            job.move_sources.push_back(other);
        }
        // Each job's moves are also added to plan_.moves, so every backup path is chosen now, in
        // planning order.
        for (const fs::path& source : job.move_sources) add_move(source);
        plan_.jobs.push_back(std::move(job));
        return {};
    }

private:
    void warn(std::string text) { plan_.warnings.push_back(std::move(text)); }
    void add_move(const fs::path& source)
    {
        plan_.moves.push_back({source, backup_path(voice_folder_, source, stamp_, taken_)});
    }

    SynthPlan& plan_;
    // Held by reference: the planner must not outlive the path passed to it.
    const fs::path& voice_folder_;
    std::string_view stamp_;
    TakenNames& taken_;
};

} // namespace

Result<SynthPlan> plan_synthesis(std::span<const IdLine> lines, const fs::path& voice_folder, const SynthRecord& record,
                                 std::string_view stamp, bool allow_flac)
{
    auto files = files_of_lines(lines, voice_folder, allow_flac);
    if (!files) return fail(std::move(files.error()));
    SynthPlan plan;
    TakenNames taken;
    LinePlanner planner(plan, voice_folder, stamp, taken);
    // Lines without a synth spec are skipped; the first line that fails ends planning and no
    // partial plan is returned.
    for (const IdLine& line : lines) {
        if (!line.line->synth) continue;
        const auto found = files->find(line.id);
        const std::span<const fs::path> line_files =
            found == files->end() ? std::span<const fs::path>{} : std::span<const fs::path>(found->second);
        if (auto planned = planner.plan(line, line_files, record); !planned) return fail(std::move(planned.error()));
    }
    return plan;
}

} // namespace qrn
