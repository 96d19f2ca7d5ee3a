/*
 * Turns each placed line that has loaded audio into stereo frames with process_voice. The work is
 * spread over workers, but results are collected in placement order. line_jobs first resolves each
 * line's cast entry, with the line's own offsets, and its room. run_in_order then runs work per
 * index and hands each result to consume, which frees the line's mono samples and keeps the first
 * error.
 */
#include "qrn-build/line_processing.hpp"

#include "qrn-base/ordered_work.hpp"

#include <variant>

namespace qrn {

namespace {

// samples points into the caller's audio map, and room into the dialogue item, so both must stay
// in place until processing returns.
struct LineJob {
    std::int64_t start = 0;
    std::vector<float>* samples = nullptr;
    CastDef cast;
    const RoomSettings* room = nullptr;
};

Result<std::vector<LineJob>> line_jobs(const Placement& placement, std::span<const FlatItem> items,
                                       std::span<const SceneSection> sections, LineAudioMap& audio)
{
    std::vector<LineJob> jobs;
    for (const PlacedLine& placed : placement.lines) {
        const auto found = audio.find(placed.id);
        // Placed lines without audio in the map get no job and are left out of the mix.
        if (found == audio.end()) continue;
        const FlatItem& flat = items[placed.item_index];
        const auto* dialogue = std::get_if<item::Dialogue>(flat.item);
        const CastTable& cast = sections[flat.section].cast;
        const CastDef* role = dialogue != nullptr ? cast.find(dialogue->role) : nullptr;
        // The script was already checked, so a non-dialogue item or an unknown role here is
        // reported as an internal error.
        if (role == nullptr) return fail(ErrorKind::Internal, "検証済みの役名が見つかりません");
        // with_line_offsets applies this line's own parameters to a copy of the role's cast
        // definition.
        jobs.push_back({placed.start, &found->second.samples, role->with_line_offsets(dialogue->params()),
                        &dialogue->room.get()});
    }
    return jobs;
}

} // namespace

Result<std::vector<MixLine>> process_placed_lines(const Placement& placement, std::span<const FlatItem> items,
                                                  std::span<const SceneSection> sections, LineAudioMap& audio,
                                                  VoiceProcessor& processor, std::size_t workers)
{
    auto jobs = line_jobs(placement, items, sections, audio);
    if (!jobs) return fail(std::move(jobs.error()));
    std::vector<MixLine> lines;
    lines.reserve(jobs->size());
    std::optional<Error> failed;
    const auto work = [&](std::size_t i) {
        const LineJob& job = (*jobs)[i];
        return process_voice(processor, *job.samples, job.cast, *job.room);
    };
    const auto consume = [&](std::size_t i, Result<std::vector<StereoFrame>>& frames) {
        if (!frames) {
            failed = std::move(frames.error());
            // The error is kept and false is returned to run_in_order; the result list then stays
            // short of the failed line.
            return false;
        }
        // Swapping with an empty vector releases the line's mono buffer, where clear would keep
        // its capacity. This bounds memory while lines are processed.
        std::vector<float>().swap(*(*jobs)[i].samples);
        lines.push_back({(*jobs)[i].start, std::move(*frames)});
        return true;
    };
    run_in_order<Result<std::vector<StereoFrame>>>(jobs->size(), workers, [&] { return work; }, consume);
    // Any recorded failure wins over the lines gathered so far.
    if (failed) return fail(std::move(*failed));
    return lines;
}

} // namespace qrn
