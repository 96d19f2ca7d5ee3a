/*
 * Places the flattened script items on the audio timeline, measured in samples. Placer walks the
 * items once, in order, keeping a running end of audio, the previous line's end and role, and the
 * scene currently being filled. Lines, pauses, cuts, notes, visuals and sound cues each update
 * that state as they come. A #se anchored to a line is set aside and resolved after every line is
 * placed. Closed scenes then get their spans and are checked for order. Problems are gathered as
 * warnings and errors in the Placement instead of stopping the walk.
 */
#include "qrn-timeline/placement.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/saturating.hpp"
#include "qrn-base/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qrn {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

// A #se anchored to a line, resolved after every line is placed.
struct DeferredSe {
    item::SeAnchor anchor;
    std::string file;
    double gain_db = 0.0;
    // A reference that names no scene is resolved against this scene.
    std::uint32_t scene = 0; // of the scene open at the #se, 0 when none
};

struct OpenScene {
    std::vector<PlacedCut> cuts;
    std::vector<PlacedNote> notes;
    std::optional<std::string> name;
    std::uint32_t number = 0;
    std::optional<RenderStyle> style;
    // open_time is the running end when the scene opened. Together with pause_total it gives the
    // span of a scene that has no lines.
    std::int64_t open_time = 0;
    std::int64_t pause_total = 0;
    bool has_lines = false;
    // least_start and greatest_end mean something only once has_lines is set. The first line
    // overwrites them instead of comparing.
    std::int64_t least_start = 0;
    std::int64_t greatest_end = 0;
};

struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

class Placer {
public:
    // The per-character placeholder length is converted to samples once, up front.
    Placer(const TakeTable& takes, std::uint32_t placeholder_ms_per_char)
        : takes_(takes), placeholder_per_char_(ms_to_samples(static_cast<double>(placeholder_ms_per_char)))
    {
    }

    Placement run(std::span<const FlatItem> items)
    {
        // The order matters. close_scene keeps the last scene. resolve_deferred runs after all
        // lines, so a #se can anchor to a later line. finish_scenes runs last and sees every
        // scene.
        for (std::size_t i = 0; i < items.size(); ++i) place(items[i], i);
        close_scene();
        resolve_deferred();
        finish_scenes();
        out_.end = running_end_;
        return std::move(out_);
    }

private:
    const TakeTable& takes_;
    const std::int64_t placeholder_per_char_;
    Placement out_;
    std::int64_t running_end_ = 0;
    // The end of the last placed line, not the running end. It is the base that overlap= subtracts
    // from.
    std::int64_t previous_end_ = 0;
    std::optional<std::string> previous_role_;
    bool line_placed_ = false;
    bool after_paragraph_ = true;
    std::optional<RenderStyle> current_style_;
    std::optional<OpenScene> open_;
    std::vector<OpenScene> closed_;
    // How many of the following lines still belong to the current #simultaneous group.
    std::uint64_t count_left_ = 0;
    std::int64_t group_start_ = 0;
    bool group_started_ = false;
    // If an ID is placed twice, the later placement replaces the earlier one as the anchor.
    std::unordered_map<LineId, Span> anchors_;
    std::vector<DeferredSe> deferred_;

    void place(const FlatItem& flat, std::size_t index)
    {
        std::visit(
            [&](const auto& it) {
                using T = std::decay_t<decltype(it)>;
                // Each line uses the pause settings of the section it came from.
                if constexpr (std::is_same_v<T, item::Dialogue>) place_line(it, *flat.pauses, index);
                else if constexpr (std::is_same_v<T, item::Pause>) place_pause(it);
                else if constexpr (std::is_same_v<T, item::Paragraph>) open_paragraph(it);
                else if constexpr (std::is_same_v<T, item::Cut>) add_cut(it);
                else if constexpr (std::is_same_v<T, item::Note>) add_note(it);
                else if constexpr (std::is_same_v<T, item::Visual>) add_visual(it);
                else if constexpr (std::is_same_v<T, item::Se>) place_se(it);
                else if constexpr (std::is_same_v<T, item::BgmStart>) add_event(PlacedEvent::BgmStart{it.file, running_end_});
                else if constexpr (std::is_same_v<T, item::BgmStop>) add_event(PlacedEvent::BgmStop{running_end_});
                else if constexpr (std::is_same_v<T, item::Simultaneous>) start_group(it);
            },
            *flat.item);
    }

    void warn(std::string message) { out_.warnings.push_back(std::move(message)); }
    void error(std::string message) { out_.errors.push_back(std::move(message)); }
    void add_event(PlacedEvent e) { out_.events.push_back(std::move(e)); }

    void open_scene(std::uint32_t number, std::optional<std::string> name)
    {
        open_ = OpenScene{};
        // Every scene starts with an implicit cut number 1 that has no start time, so notes and
        // visuals before the first #cut attach to it.
        open_->cuts.push_back(PlacedCut{std::nullopt, std::nullopt, 1});
        open_->name = std::move(name);
        open_->number = number;
        open_->style = current_style_;
        open_->open_time = running_end_;
        after_paragraph_ = true;
    }

    void ensure_scene()
    {
        // Content before the first #paragraph goes into an unnamed scene numbered 0.
        if (!open_) open_scene(0, std::nullopt);
    }

    void close_scene()
    {
        if (open_) closed_.push_back(std::move(*open_));
        open_.reset();
    }

    std::int64_t pause_before(const item::Dialogue& line, const PauseSettings& pauses) const
    {
        // The first line of the script gets no pause. After that the order is: after a paragraph,
        // the paragraph pause; otherwise the sentence pause if the role repeats; otherwise the
        // cast pause. A negative result becomes 0.
        if (!line_placed_) return 0;
        double ms = pauses.cast;
        if (after_paragraph_) ms = pauses.paragraph;
        else if (previous_role_ && *previous_role_ == line.role) ms = pauses.sentence;
        return std::max<std::int64_t>(ms_to_samples(ms), 0);
    }

    // The line's length, and whether a placeholder stands in for its take.
    std::pair<std::int64_t, TakeUse> length_of(const item::Dialogue& line, LineId id)
    {
        const auto slot = takes_.find(id);
        // A take that is present and not missing gives its own length; a negative length is an
        // error and counts as 0.
        if (slot != takes_.end() && !slot->second.missing) {
            if (slot->second.length >= 0) return {slot->second.length, std::nullopt};
            error(fmt::format("台詞 {} の音声の長さが負です", format_line_id(id)));
            return {0, std::nullopt};
        }
        // Otherwise a placeholder stands in: the character count times the per-character samples,
        // saturating. With no table entry the problem is no_file.
        const TakeProblem problem = slot != takes_.end() ? slot->second.problem : TakeProblem::no_file;
        const auto chars = static_cast<std::int64_t>(std::min<std::size_t>(char_count(line.text), Limits::max()));
        return {mul_saturating(chars, placeholder_per_char_), problem};
    }

    // The ID a reference names (one without a scene means `scene`) and the
    // placed line with that ID, if any yet.
    std::pair<LineId, const Span*> anchor_of(const LineRef& ref, std::uint32_t scene) const
    {
        // An anchor that is not placed yet gives a null span. This happens for a line further
        // ahead, or for one whose ID is absent.
        const LineId anchor{ref.scene.value_or(scene), ref.line};
        const auto found = anchors_.find(anchor);
        return {anchor, found == anchors_.end() ? nullptr : &found->second};
    }

    static std::int64_t shifted(std::int64_t base, const LineRef& ref)
    {
        return add_saturating(ms_to_samples(static_cast<double>(ref.offset_ms)), base);
    }

    std::int64_t start_of(const item::Dialogue& line, LineId id, std::int64_t pause)
    {
        // overlap= takes precedence over at=. The start is the previous line's end minus the
        // overlap, e.g. an end of 1000 ms with an overlap of 300 ms starts at 700 ms. Below 0 it
        // warns and uses 0.
        if (line.overlap()) {
            const std::int64_t o = ms_to_samples(*line.overlap());
            if (previous_end_ < o) {
                warn(fmt::format("{}: overlap が大きすぎて開始が 0 より前になります（0 にします）", format_line_id(id)));
                return 0;
            }
            return sub_saturating(previous_end_, o);
        }
        if (line.at()) {
            const auto [anchor, span] = anchor_of(*line.at(), id.scene);
            if (span) {
                const std::int64_t start = shifted(span->start, *line.at());
                if (start >= 0) return start;
                warn(fmt::format("{}: at が大きすぎて開始が 0 より前になります（0 にします）", format_line_id(id)));
                return 0;
            }
            // An unknown at= anchor is an error, but the line is still placed after the usual
            // pause.
            error(fmt::format("{}: at= の基準の台詞 {} が見つかりません", format_line_id(id), format_line_id(anchor)));
        }
        return add_saturating(running_end_, pause);
    }

    void place_line(const item::Dialogue& line, const PauseSettings& pauses, std::size_t index)
    {
        if (!line.id) return;
        const LineId id = *line.id;
        ensure_scene();
        const auto [length, take] = length_of(line, id);
        std::int64_t start = start_of(line, id, pause_before(line, pauses));
        // Within a #simultaneous group, the first line keeps its own start and every later line in
        // the group reuses it. For example, with a count of 2 both lines start together and the
        // third line is placed normally.
        if (count_left_ > 0) {
            if (group_started_) start = group_start_;
            --count_left_;
            group_start_ = start;
            group_started_ = true;
        }
        const std::int64_t end = add_saturating(start, length);
        previous_end_ = end;
        anchors_.insert_or_assign(id, Span{start, end});
        // Because this takes the maximum, a line placed earlier through overlap= or at= never
        // pulls the running end back. The next line follows the longest one.
        running_end_ = std::max(running_end_, end);
        previous_role_ = line.role;
        OpenScene& scene = *open_;
        scene.least_start = scene.has_lines ? std::min(scene.least_start, start) : start;
        scene.greatest_end = scene.has_lines ? std::max(scene.greatest_end, end) : end;
        scene.has_lines = true;
        // index is the line's position in the flattened items.
        out_.lines.push_back(PlacedLine{line.role, line.text, id, start, end, index, scene.number, take});
        after_paragraph_ = false;
        line_placed_ = true;
    }

    void place_pause(const item::Pause& pause)
    {
        // A negative duration adds nothing. So does NaN, because ms_to_samples turns NaN into 0.
        const std::int64_t d = std::max<std::int64_t>(ms_to_samples(pause.ms), 0);
        running_end_ = add_saturating(running_end_, d);
        // A pause before any scene still moves time, but it counts toward no scene's pause_total.
        if (open_) open_->pause_total = add_saturating(open_->pause_total, d);
    }

    void open_paragraph(const item::Paragraph& paragraph)
    {
        close_scene();
        // A paragraph's style stays in force for later paragraphs that give none of their own.
        if (paragraph.style) current_style_ = paragraph.style;
        open_scene(paragraph.scene.value_or(0), paragraph.name);
    }

    void add_cut(const item::Cut& cut)
    {
        ensure_scene();
        // The cut starts at the current running end. A cut given no number gets 0.
        open_->cuts.push_back(PlacedCut{running_end_, std::nullopt, cut.cut.value_or(0)});
    }

    void add_note(const item::Note& note)
    {
        ensure_scene();
        // The note belongs to the scene's latest cut, which is never missing because open_scene
        // always adds one.
        open_->notes.push_back(PlacedNote{note.text, running_end_, open_->cuts.size() - 1, note.note.value_or(0)});
    }

    void add_visual(const item::Visual& visual)
    {
        if (!open_) {
            warn("#visual が最初の #paragraph より前にあります（無視します）");
            return;
        }
        PlacedCut& cut = open_->cuts.back();
        if (!cut.visual) {
            cut.visual = Visual{visual.text, visual.kind, visual.loop};
            return;
        }
        // A further #visual in the same cut merges with the first. Texts are joined by a newline,
        // loop holds if any of them loops, and the first kind given is kept. A different kind
        // given later is an error.
        Visual& merged = *cut.visual;
        merged.text = fmt::format("{}\n{}", merged.text, visual.text);
        merged.loop = merged.loop || visual.loop;
        if (!merged.kind) {
            merged.kind = visual.kind;
        } else if (visual.kind && *visual.kind != *merged.kind) {
            error(fmt::format("{}: #visual に image と video が混在しています", format_cut_id(open_->number, cut.number)));
        }
    }

    void place_se(const item::Se& se)
    {
        if (!se.anchor) {
            add_event(PlacedEvent::Se{se.file, running_end_, se.gain_db});
            return;
        }
        // Without an open scene the #se records scene 0 for resolving references that name no
        // scene.
        deferred_.push_back(DeferredSe{*se.anchor, se.file, se.gain_db, open_ ? open_->number : 0});
    }

    void start_group(const item::Simultaneous& count)
    {
        count_left_ = count.count;
        group_started_ = false;
    }

    void resolve_deferred()
    {
        for (const DeferredSe& se : deferred_) {
            const auto [anchor, span] = anchor_of(se.anchor.ref, se.scene);
            if (!span) {
                error(fmt::format("#se の基準の台詞 {} が見つかりません: {}", format_line_id(anchor), se.file));
                continue;
            }
            // The edge picks which end of the anchor line the offset counts from.
            const std::int64_t base = se.anchor.edge == item::SeAnchor::Edge::start ? span->start : span->end;
            std::int64_t position = shifted(base, se.anchor.ref);
            if (position < 0) {
                warn(fmt::format("#se の位置が 0 より前になります（0 にします）: {}", se.file));
                position = 0;
            }
            add_event(PlacedEvent::Se{se.file, position, se.gain_db});
        }
    }

    void finish_scenes()
    {
        for (std::size_t i = 0; i < closed_.size(); ++i) {
            OpenScene& s = closed_[i];
            // The scene number is its position plus one. Both start and end begin at open_time,
            // and the scene is marked silent until lines prove otherwise.
            PlacedScene scene{std::move(s.cuts), std::move(s.notes), std::move(s.name), i + 1, s.open_time, s.open_time,
                              s.number, true, s.style};
            if (s.has_lines) {
                scene.start = s.least_start;
                scene.end = s.greatest_end;
                scene.silent = false;
            } else if (s.pause_total > 0) {
                // A scene with no lines but with pauses spans from its opening by the sum of its
                // pauses. A scene with neither is an error but is still output.
                scene.end = add_saturating(s.open_time, s.pause_total);
            } else {
                error(fmt::format("{}: 台詞も #pause もないシーンです", format_scene_id(s.number)));
            }
            out_.scenes.push_back(std::move(scene));
        }
        // Only neighbouring scenes are compared, and only by start. The times in the message are
        // in ms.
        for (std::size_t i = 1; i < out_.scenes.size(); ++i) {
            const PlacedScene& earlier = out_.scenes[i - 1];
            const PlacedScene& later = out_.scenes[i];
            if (later.start < earlier.start)
                error(fmt::format("シーン {} の開始({}ms)が、前のシーン {} の開始({}ms)より早くなっています",
                                  format_scene_id(later.number), later.start / samples_per_ms,
                                  format_scene_id(earlier.number), earlier.start / samples_per_ms));
        }
    }
};

} // namespace

std::int64_t ms_to_samples(double ms)
{
    // saturate_cast gives 0 for NaN and clamps beyond the range.
    return saturate_cast<std::int64_t>(std::round(ms * static_cast<double>(samples_per_ms)));
}

std::int64_t samples_to_ms_floor(std::int64_t samples)
{
    std::int64_t q = samples / samples_per_ms;
    // Division in C++ truncates toward zero, so a negative remainder steps down to get the floor.
    // For example, -1 sample gives -1, not 0.
    if (samples % samples_per_ms != 0 && samples < 0) --q;
    return q;
}

std::int64_t samples_to_ms_ceil(std::int64_t samples)
{
    std::int64_t q = samples / samples_per_ms;
    // The mirror case: a positive remainder steps up to get the ceiling. For example, 1 sample
    // gives 1.
    if (samples % samples_per_ms != 0 && samples > 0) ++q;
    return q;
}

std::vector<FlatItem> flatten_script_items(std::span<const SceneSection> sections)
{
    std::vector<FlatItem> out;
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (const auto& item : sections[s].items) out.push_back(FlatItem{&item, &sections[s].pause, s});
    return out;
}

std::int64_t PlacedEvent::start() const
{
    return std::visit([](const auto& e) { return e.start; }, event);
}

std::int64_t Placement::end_samples() const
{
    // Takes the latest of the running end, every line end, every scene end and every event start.
    std::int64_t out = end;
    for (const auto& l : lines) out = std::max(out, l.end);
    for (const auto& s : scenes) out = std::max(out, s.end);
    for (const auto& e : events) out = std::max(out, e.start());
    return out;
}

Placement place_audio_timeline(std::span<const FlatItem> items, const TakeTable& takes,
                               std::uint32_t placeholder_ms_per_char)
{
    // A fresh Placer for each call, so no state carries over between runs.
    return Placer(takes, placeholder_ms_per_char).run(items);
}

} // namespace qrn
