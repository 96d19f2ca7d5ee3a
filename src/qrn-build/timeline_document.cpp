/*
 * A timeline document is built from the placement, each usable line's audio information, the take
 * records and the scene visuals, then checked with ensure_valid and written atomically as JSON.
 * Sample positions become ms with starts floored and ends rounded up, so each span in ms covers
 * its samples. Every double is rounded to a hundredth and rejected if it is not finite. Any
 * inconsistency here is reported as an Internal error, since the inputs come from earlier build
 * steps.
 */
#include "qrn-build/timeline_document.hpp"

#include "platform/user_file.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <variant>

namespace qrn {

namespace {

Error internal(std::string message) { return Error(ErrorKind::Internal, std::move(message)); }

Error not_finite(std::string_view name, double value)
{
    return internal(fmt::format("timeline.json に有限でない値が含まれています: {} = {}", name, format_number(value)));
}

// The nearest hundredth, a negative zero stored as 0; finite before and after.
Result<double> hundredth(double value, std::string_view name)
{
    // The check comes before rounding so that the error names the raw value.
    if (!std::isfinite(value)) return fail(not_finite(name, value));
    const double rounded = round_to_hundredth(value);
    if (!std::isfinite(rounded)) return fail(not_finite(name, rounded));
    // A result such as -0.004 rounds to -0.0, which compares equal to 0.0 and is therefore written
    // as plain 0.
    return rounded == 0.0 ? 0.0 : rounded;
}

Result<LineEntry> build_line_entry(const PlacedLine& line, const LineAudioInfos& line_audio)
{
    const std::string id = format_line_id(line.id);
    LineEntry entry;
    entry.id = id;
    entry.scene = format_scene_id(line.scene);
    entry.cast = line.cast;
    entry.text = line.text;
    // The start is floored and the end rounded up, so the ms range always covers every sample of
    // the line.
    entry.start_ms = samples_to_ms_floor(line.start);
    entry.end_ms = samples_to_ms_ceil(line.end);
    entry.take = format_line_file_id(line.id);
    // A line with a take problem is written as missing with its reason, and none of the audio
    // fields are filled.
    if (line.take) {
        entry.missing = true;
        entry.reason = reason_of(*line.take);
        return entry;
    }
    const auto found = line_audio.find(line.id);
    // A usable line without an entry in line_audio means the earlier steps disagree, so this is an
    // internal error.
    if (found == line_audio.end())
        return fail(internal(fmt::format("正常な台詞 {} の音声情報(LineAudioInfo)がありません", id)));
    const LineAudioInfo& info = found->second;
    // Field names in errors take the form S01-L001.measured_lufs.
    auto measured = hundredth(info.measured_lufs, id + ".measured_lufs");
    if (!measured) return std::unexpected(std::move(measured.error()));
    auto requested = hundredth(info.requested_gain_db, id + ".requested_gain_db");
    if (!requested) return std::unexpected(std::move(requested.error()));
    auto applied = hundredth(info.norm_gain_db, id + ".norm_gain_db");
    if (!applied) return std::unexpected(std::move(applied.error()));
    entry.measured_lufs = *measured;
    entry.requested_gain_db = *requested;
    entry.norm_gain_db = *applied;
    entry.norm_clamped = info.norm_clamped;
    entry.src_start_ms = samples_to_ms_floor(info.src_start);
    entry.src_end_ms = samples_to_ms_ceil(info.src_end);
    return entry;
}

Result<std::vector<LineEntry>> build_line_entries(const Placement& placement, const LineAudioInfos& line_audio)
{
    std::vector<LineEntry> entries;
    entries.reserve(placement.lines.size());
    for (const PlacedLine& line : placement.lines) {
        auto entry = build_line_entry(line, line_audio);
        if (!entry) return std::unexpected(std::move(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

Result<EventEntry> build_event_entry(const PlacedEvent& event)
{
    // Sound effects are the only events with a gain to round; anything that is neither an Se nor a
    // BgmStart is written as a BgmStop at the event's start.
    if (const auto* se = std::get_if<PlacedEvent::Se>(&event.event)) {
        auto gain = hundredth(se->gain_db, "events.se.gain_db");
        if (!gain) return std::unexpected(std::move(gain.error()));
        return EventEntry{EventEntry::Se{event_file_name(se->file), samples_to_ms_floor(se->start), *gain}};
    }
    if (const auto* start = std::get_if<PlacedEvent::BgmStart>(&event.event))
        return EventEntry{EventEntry::BgmStart{event_file_name(start->file), samples_to_ms_floor(start->start)}};
    return EventEntry{EventEntry::BgmStop{samples_to_ms_floor(event.start())}};
}

// In time order; events that start together keep the placement's order.
Result<std::vector<EventEntry>> build_event_entries(std::span<const PlacedEvent> events)
{
    // Pointers are sorted so the events themselves are not copied; stable_sort keeps ties in
    // placement order.
    std::vector<const PlacedEvent*> ordered;
    ordered.reserve(events.size());
    for (const PlacedEvent& event : events) ordered.push_back(&event);
    std::ranges::stable_sort(ordered, {}, [](const PlacedEvent* e) { return e->start(); });
    std::vector<EventEntry> entries;
    entries.reserve(ordered.size());
    for (const PlacedEvent* event : ordered) {
        auto entry = build_event_entry(*event);
        if (!entry) return std::unexpected(std::move(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

SceneEntry build_scene_entry(const PlacedScene& scene, const SceneVisual& visual)
{
    std::optional<std::string> style;
    if (scene.style) style = std::string(name_of(*scene.style));
    return SceneEntry{
        .id = format_scene_id(scene.number),
        .name = scene.name,
        .index = scene.index,
        .silent = scene.silent,
        .start_ms = samples_to_ms_floor(scene.start),
        .end_ms = samples_to_ms_ceil(scene.end),
        .cuts = visual.cuts,
        .notes = visual.notes,
        .style = std::move(style),
    };
}

Result<std::vector<SceneEntry>> build_scene_entries(std::span<const PlacedScene> scenes,
                                                    std::span<const SceneVisual> visuals)
{
    // Scenes and visuals are paired by index, so their counts must match.
    if (scenes.size() != visuals.size()) return fail(internal("内部の誤り: シーンとカットの区間の数が違います"));
    std::vector<SceneEntry> entries;
    entries.reserve(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) entries.push_back(build_scene_entry(scenes[i], visuals[i]));
    return entries;
}

std::vector<TakeEntry> build_take_entries(std::span<const TakeRecord> takes)
{
    std::vector<TakeEntry> entries;
    entries.reserve(takes.size());
    for (const TakeRecord& take : takes) {
        std::optional<std::vector<Trim>> trims;
        // A usable take gets exactly one trim, with an empty first field.
        if (take.trim) trims = std::vector<Trim>{{std::nullopt, take.trim->head_ms, take.trim->tail_ms}};
        std::optional<Reason> reason;
        if (take.problem) reason = reason_of(*take.problem);
        // The missing flag is true exactly when a problem is recorded.
        entries.push_back({take.id, {std::nullopt}, take.files, std::move(trims), take.problem.has_value(), reason});
    }
    return entries;
}

} // namespace

LineAudioInfos build_line_audio_infos(const LineAudioMap& line_audio)
{
    LineAudioInfos infos;
    for (const auto& [id, audio] : line_audio) {
        const NormMeta& n = audio.norm;
        infos.emplace(id, LineAudioInfo{static_cast<std::int64_t>(n.src_start), static_cast<std::int64_t>(n.src_end),
                                        n.measured_lufs, n.requested_gain_db, n.norm_gain_db, n.norm_clamped});
    }
    return infos;
}

std::string event_file_name(std::string_view path)
{
    // When the path has no final name, the given string is used as it stands.
    if (auto name = final_name(path_from_utf8(path))) return to_utf8_lossy(*name);
    return std::string(path);
}

std::vector<CastEntry> build_cast_entries(std::span<const SceneSection> sections)
{
    // Keyed by role, a role defined in several sections keeps the last section's definition, and
    // the output comes out sorted by role name.
    std::map<std::string, CastEntry> by_role;
    for (const SceneSection& section : sections)
        for (const auto& [role, def] : section.cast) by_role.insert_or_assign(role, CastEntry{role, def.speaker, def.appearance});
    std::vector<CastEntry> entries;
    entries.reserve(by_role.size());
    for (auto& [role, entry] : by_role) entries.push_back(std::move(entry));
    return entries;
}

Reason reason_of(TakeProblem problem)
{
    switch (problem) {
    case TakeProblem::no_file: return Reason::no_file;
    case TakeProblem::duplicate: return Reason::duplicate;
    case TakeProblem::unreadable: return Reason::unreadable;
    case TakeProblem::silent: return Reason::silent;
    case TakeProblem::bad_format: return Reason::bad_format;
    case TakeProblem::unmeasurable: return Reason::unmeasurable;
    }
    // Reached only for a value outside the enumerators.
    return Reason::no_file;
}

Result<Timeline> build_timeline_document(const TimelineInputs& inputs)
{
    // The target loudness is checked first, so a non-finite target fails before any entry is
    // built.
    if (!std::isfinite(inputs.target_lufs)) return fail(not_finite("normalize.target_lufs", inputs.target_lufs));
    auto lines = build_line_entries(inputs.placement, inputs.line_audio);
    if (!lines) return std::unexpected(std::move(lines.error()));
    auto events = build_event_entries(inputs.placement.events);
    if (!events) return std::unexpected(std::move(events.error()));
    auto scenes = build_scene_entries(inputs.placement.scenes, inputs.visual_scenes);
    if (!scenes) return std::unexpected(std::move(scenes.error()));

    Timeline timeline;
    timeline.script = inputs.script;
    timeline.script_sha256 = inputs.script_sha256;
    timeline.audio_sha256 = inputs.audio_sha256;
    // The duration is rounded up, like every end.
    timeline.duration_ms = samples_to_ms_ceil(inputs.duration_samples);
    timeline.normalize.target_lufs = inputs.target_lufs;
    timeline.cast.assign(inputs.cast.begin(), inputs.cast.end());
    timeline.scenes = std::move(*scenes);
    timeline.takes = build_take_entries(inputs.takes);
    timeline.lines = std::move(*lines);
    timeline.events = std::move(*events);

    // All validation messages are joined with " / " into one internal error.
    if (auto valid = timeline.ensure_valid(); !valid)
        return fail(internal(fmt::format("timeline.json の検証に失敗しました(内部の誤り): {}", fmt::join(valid.error(), " / "))));
    return timeline;
}

Result<void> write_timeline_json(const std::filesystem::path& path, const TimelineInputs& inputs)
{
    auto timeline = build_timeline_document(inputs);
    if (!timeline) return std::unexpected(std::move(timeline.error()));
    // The JSON is written with write_atomic, and an I/O failure is returned as an Error.
    if (auto written = platform::write_atomic(path, timeline->to_json()); !written)
        return fail(Error::from_io(written.error()));
    return {};
}

} // namespace qrn
