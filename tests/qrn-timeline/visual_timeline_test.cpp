/*
 * Checks how build_visual_timeline turns placed scenes, cuts and notes, timed at 48 units per
 * millisecond, into millisecond spans with ids like S01-C02 plus a list of warnings, and how the
 * two start-clamping helpers floor and clamp. scene() always adds a head cut with no start of its
 * own. cut_spans and note_spans reduce a result to id, start and end, so whole lists compare in
 * one assertion.
 */
#include "qrn-timeline/visual_timeline.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using Texts = std::vector<std::string>;

// Converts milliseconds to placed units; the timeline floors back, so 95 units read as 1 ms.
constexpr std::int64_t ms(std::int64_t m) { return m * 48; }

PlacedScene scene(std::uint32_t number, std::int64_t start_ms, std::vector<PlacedCut> more_cuts = {},
                  std::vector<PlacedNote> notes = {}, std::optional<Visual> head_visual = std::nullopt)
{
    PlacedScene s;
    s.number = number;
    s.start = ms(start_ms);
    // A head cut without a start begins with its scene, as the first entry given to
    // clamp_cut_starts shows.
    s.cuts.push_back(PlacedCut{std::nullopt, head_visual, 1});
    for (auto& c : more_cuts) s.cuts.push_back(std::move(c));
    s.notes = std::move(notes);
    return s;
}

PlacedCut cut(std::uint32_t number, std::int64_t start_ms, bool with_visual = false)
{
    return PlacedCut{ms(start_ms), with_visual ? std::optional<Visual>(Visual{"絵", std::nullopt, false}) : std::nullopt,
                     number};
}

PlacedNote note(std::uint32_t number, std::int64_t start_ms, std::uint64_t cut_index)
{
    return PlacedNote{"ト書き", ms(start_ms), cut_index, number};
}

struct Span {
    std::string id;
    std::int64_t start, end;
    friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> cut_spans(const SceneVisual& s)
{
    std::vector<Span> out;
    for (const auto& c : s.cuts) out.push_back({c.id, c.start_ms, c.end_ms});
    return out;
}

std::vector<Span> note_spans(const SceneVisual& s)
{
    std::vector<Span> out;
    for (const auto& n : s.notes) out.push_back({n.id, n.start_ms, n.end_ms});
    return out;
}

TEST(VisualTimeline, FirstSceneStartsAtZeroAndLastEndsAtTheTotal)
{
    // Scene 1 is placed at 3000 ms, yet its head cut starts at 0, and the last cut runs to the
    // 9001 ms total passed in.
    const std::vector<PlacedScene> scenes{scene(1, 3000, {cut(2, 4000, true)})};
    const auto v = build_visual_timeline(scenes, 9001);
    ASSERT_EQ(v.scenes.size(), 1u);
    EXPECT_EQ(cut_spans(v.scenes[0]), (std::vector<Span>{{"S01-C01", 0, 4000}, {"S01-C02", 4000, 9001}}));
    EXPECT_EQ(v.scenes[0].cuts[1].visual, (Visual{"絵", std::nullopt, false}));
    EXPECT_EQ(v.warnings, Texts{});
}

TEST(VisualTimeline, CutRightAfterTheSceneHeader)
{
    // The #cut was read at 1000 ms, before the paragraph pause; it clamps
    // to the scene's start, leaving the head cut empty.
    std::vector<PlacedScene> scenes{scene(1, 0), scene(2, 2000, {cut(2, 1000)})};
    auto v = build_visual_timeline(scenes, 5000);
    EXPECT_EQ(cut_spans(v.scenes[1]), (std::vector<Span>{{"S02-C01", 2000, 2000}, {"S02-C02", 2000, 5000}}));
    EXPECT_EQ(v.warnings, Texts{});

    scenes[1].cuts[0].visual = Visual{"駅", VisualKind::image, false};
    v = build_visual_timeline(scenes, 5000);
    // The empty head cut draws a warning only once it carries a visual.
    EXPECT_EQ(v.warnings, Texts{"S02-C01 は長さが 0 なので映像に現れません"});
}

TEST(VisualTimeline, SceneStartingWithTheNextOneIsEmptyWithoutFurtherWarnings)
{
    std::vector<PlacedScene> scenes{
        scene(1, 0),
        scene(2, 1000, {cut(2, 1000, true)}, {note(1, 1000, 0)}),
        scene(3, 1000),
    };
    // 40 units is under 48, so scene 3 still floors to 1000 ms, the same millisecond as scene 2.
    scenes[2].start += 40; // still in the same millisecond
    const auto v = build_visual_timeline(scenes, 3000);
    // Every span of scene 2 collapses to 1000..1000, and one scene-level warning replaces the
    // per-cut and per-note warnings, though its second cut has a visual.
    EXPECT_EQ(cut_spans(v.scenes[1]), (std::vector<Span>{{"S02-C01", 1000, 1000}, {"S02-C02", 1000, 1000}}));
    EXPECT_EQ(note_spans(v.scenes[1]), (std::vector<Span>{{"S02-N01", 1000, 1000}}));
    EXPECT_EQ(cut_spans(v.scenes[2]), (std::vector<Span>{{"S03-C01", 1000, 3000}}));
    EXPECT_EQ(v.warnings, Texts{"S02 は、次のシーンと同じ時刻に始まるので映像に現れません"});
}

TEST(VisualTimeline, NotesEndAtTheNextNoteTheNextCutOrTheSpan)
{
    // Ids keep the numbers given, so cut 0 is C00. Note 1 ends at cut 2's 2000 ms, note 3 at note
    // 4's equal start, and note 4 at scene 2's 7000 ms; note 5, placed at 9000, clamps to 7000.
    const std::vector<PlacedScene> scenes{
        scene(1, 0, {cut(2, 2000), cut(0, 4000)},
              {note(1, 1000, 0), note(2, 3000, 1), note(3, 5000, 2), note(4, 5000, 2), note(5, 9000, 2)}),
        scene(2, 7000),
    };
    const auto v = build_visual_timeline(scenes, 8000);
    EXPECT_EQ(cut_spans(v.scenes[0]),
              (std::vector<Span>{{"S01-C01", 0, 2000}, {"S01-C02", 2000, 4000}, {"S01-C00", 4000, 7000}}));
    EXPECT_EQ(note_spans(v.scenes[0]), (std::vector<Span>{{"S01-N01", 1000, 2000},
                                                          {"S01-N02", 3000, 4000},
                                                          {"S01-N03", 5000, 5000},
                                                          {"S01-N04", 5000, 7000},
                                                          {"S01-N05", 7000, 7000}}));
    EXPECT_EQ(v.warnings, (Texts{"S01-N03 は長さが 0 なので表示されません", "S01-N05 は長さが 0 なので表示されません"}));
}

TEST(VisualTimeline, CutAfterTheSpanIsClampedAndWarned)
{
    // Cut 2 at 6000 ms passes scene 1's end at 5000, so it clamps there and is warned about even
    // without a visual.
    const std::vector<PlacedScene> scenes{scene(1, 0, {cut(2, 6000)}), scene(2, 5000)};
    const auto v = build_visual_timeline(scenes, 8000);
    EXPECT_EQ(cut_spans(v.scenes[0]), (std::vector<Span>{{"S01-C01", 0, 5000}, {"S01-C02", 5000, 5000}}));
    EXPECT_EQ(v.warnings, Texts{"S01-C02 は長さが 0 なので映像に現れません"});
}

TEST(VisualTimeline, StartsAreFlooredAndClamped)
{
    const std::vector<PlacedCut> cuts{PlacedCut{std::nullopt, std::nullopt, 1}, PlacedCut{95, std::nullopt, 2},
                                      PlacedCut{-1, std::nullopt, 3}, PlacedCut{ms(100), std::nullopt, 4}};
    // Starts are floored to milliseconds and clamped to [1, 50]: the unset head takes 1, 95 units
    // floor to 1, -1 is raised to 1, and 4800 units (100 ms) are lowered to 50.
    EXPECT_EQ(clamp_cut_starts(cuts, 1, 50), (std::vector<std::int64_t>{1, 1, 1, 50}));
    const std::vector<PlacedNote> notes{note(1, 10, 0), PlacedNote{"", 143, 0, 2}};
    // Note 1 at 10 ms clamps to the end 5; 143 units floor to 2 ms.
    EXPECT_EQ(clamp_note_starts(notes, 0, 5), (std::vector<std::int64_t>{5, 2}));
    EXPECT_TRUE(build_visual_timeline({}, 1000).scenes.empty());
}

} // namespace
} // namespace qrn
