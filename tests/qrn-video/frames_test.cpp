/*
 * Tests the frame arithmetic: rounding millisecond times to frames, splitting cuts into per-cut
 * frame plans with overlay states, the drawing order of overlay items, which asset frame is shown,
 * turning stream durations into frames, and gathering cut spans from scenes. Plans are compared
 * whole, so start frames, lengths, state offsets and the order of items inside each state are all
 * fixed by these tests.
 */
#include "qrn-video/frames.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qrn {
namespace {

using Names = std::vector<std::string>;

// line and note differ only in the last flag, which DrawingOrder shows puts notes ahead of lines.
OverlayItem line(const char* id, std::int64_t start, std::int64_t end, std::uint64_t order)
{
    return {id, start, end, order, false};
}

OverlayItem note(const char* id, std::int64_t start, std::int64_t end, std::uint64_t order)
{
    return {id, start, end, order, true};
}

// Both round ms×fps/1000: 1001 ms at 30 fps is 30.03, so round gives 30 and ceil 31. A half rounds
// up (50 ms at 10 fps is 0.5, giving 1). Negatives keep their sign: -17 ms is -0.51, which rounds
// to -1 and ceils to 0. The last case is 9223372036854775807/1000 ≈ 9223372036854775.8, which
// gives 9223372036854776 both ways.
TEST(FrameArithmetic, RoundingOfStartsAndLengths)
{
    struct Case { std::int64_t ms; std::uint32_t fps; std::int64_t round; std::int64_t ceil; };
    const Case cases[] = {
        {0, 30, 0, 0},       {10, 30, 0, 1},       {16, 30, 0, 1},     {17, 30, 1, 1},   {1001, 30, 30, 31},
        {1000, 30, 30, 30},  {50, 10, 1, 1},       {49, 10, 0, 1},     {-17, 30, -1, 0}, {-16, 30, 0, 0},
        {-1000, 30, -30, -30}, {86'400'000, 120, 10'368'000, 10'368'000},
        // Products beyond 64 bits stay exact, and the result saturates.
        {std::numeric_limits<std::int64_t>::max(), 1000, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::max(), 1, 9'223'372'036'854'776, 9'223'372'036'854'776},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(ms_to_frame_round(c.ms, c.fps), c.round);
        EXPECT_EQ(ms_to_frames_ceil(c.ms, c.fps), c.ceil);
    }
}

TEST(FramePlan, ShortCutsAndTheLastCut)
{
    // A 10 ms cut that is not the last rounds to nothing; 17 ms to one frame;
    // the last runs to the ceiling of the whole 1,001 ms.
    const std::vector<CutSpan> spans{{"S01-C01", 0, 10}, {"S01-C02", 10, 17}, {"S01-C03", 17, 900}};
    // C01 spans frames round(0)=0 to round(10)=0 and is dropped. C02 spans 0 to round(17)=1, one
    // frame. C03 is last, so it starts at 1 and ends at ceil(1001 ms)=31, 30 frames. Each plan
    // holds a name, its states, a start frame and a frame count.
    const auto plans = plan_cut_frames(spans, {}, 1001, 30);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0], (CutFrames{"S01-C02", {{0, {}}}, 0, 1}));
    EXPECT_EQ(plans[1], (CutFrames{"S01-C03", {{0, {}}}, 1, 30}));
    // A last cut's own end is not used: even a zero-length last cut runs to ceil of the whole
    // length, 31 frames.
    EXPECT_EQ(plan_cut_frames(std::vector<CutSpan>{{"S01-C01", 0, 0}}, {}, 1001, 30).front().frame_count, 31);
}

TEST(FramePlan, StatesChangeOnlyInsideTheirCut)
{
    const std::vector<CutSpan> spans{{"S01-C01", 0, 3000}, {"S02-C01", 3000, 6000}};
    // L001 crosses the cut boundary; N01 is shown in all of cut 2; L002 and
    // L003 start together and differ by order; L004 never shows.
    const std::vector<OverlayItem> items{
        line("S01-L001", 1000, 4000, 5), note("S02-N01", 3000, 6000, 9), line("S02-L003", 4500, 5000, 3),
        line("S02-L002", 4500, 5500, 2), line("S02-L004", 5000, 5010, 1),
    };
    // At 30 fps each 3000 ms cut is 90 frames, and state offsets count from the cut's own start.
    // L001 covers frames 30–120, so it appears at offset 30 in cut 1 and ends at offset 30 in cut
    // 2. L002 and L003 start at frame 135 (offset 45), with L002 listed first by its lower order.
    // L004 spans 150 to round(150.3)=150, zero frames, so it never appears. A note comes before
    // lines in each state.
    const auto plans = plan_cut_frames(spans, items, 6000, 30);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0], (CutFrames{"S01-C01", {{0, {}}, {30, {"S01-L001"}}}, 0, 90}));
    EXPECT_EQ(plans[1], (CutFrames{"S02-C01",
                                   {{0, {"S02-N01", "S01-L001"}},
                                    {30, {"S02-N01"}},
                                    {45, {"S02-N01", "S02-L002", "S02-L003"}},
                                    {60, {"S02-N01", "S02-L002"}},
                                    {75, {"S02-N01"}}},
                                   90,
                                   90}));
}

TEST(FramePlan, NeighbouringStatesWithTheSameItemsAreKept)
{
    // L002 ends where L003 starts, both alone on screen: two states.
    const std::vector<OverlayItem> items{line("S01-L001", 0, 1000, 1), line("S01-L002", 1000, 2000, 2)};
    const auto plans = plan_cut_frames(std::vector<CutSpan>{{"S01-C01", 0, 2000}}, items, 2000, 30);
    ASSERT_EQ(plans.size(), 1u);
    // L001 ends on the frame where L002 starts, so the state at 30 swaps one for the other with no
    // empty state between.
    EXPECT_EQ(plans[0].states, (std::vector<OverlayState>{{0, {"S01-L001"}}, {30, {"S01-L002"}}}));
}

TEST(DrawingOrder, NotesFirstThenLinesByStartThenOrder)
{
    const std::vector<OverlayItem> items{
        line("S01-L002", 2000, 3000, 4), note("S01-N02", 5000, 6000, 1), line("S01-L001", 1000, 3000, 9),
        note("S01-N01", 1000, 2000, 2), line("S01-L003", 2000, 3000, 3),
    };
    // Notes come first; the lines follow by start, and L003 goes before L002 at the same start
    // because of its lower order.
    EXPECT_EQ(sort_overlay_items(items), (Names{"S01-N02", "S01-N01", "S01-L001", "S01-L003", "S01-L002"}));
    const auto index = index_overlay_items(items);
    const auto ranges = item_frame_ranges(sort_overlay_items(items), index, 30);
    ASSERT_EQ(ranges.size(), 5u);
    // Times become frames at 30 fps: 5000–6000 ms is frames 150 to 180.
    EXPECT_EQ(ranges[0], (ItemFrameRange{150, 180, "S01-N02"}));
    EXPECT_EQ(items_active_at(ranges, 30), (Names{"S01-N01", "S01-L001"}));
    // The end frame is excluded (N01 ends at 60 and is gone) and the start frame is included (L003
    // and L002 start at 60). At 90 every line has ended and N02 does not start until 150.
    EXPECT_EQ(items_active_at(ranges, 60), (Names{"S01-L001", "S01-L003", "S01-L002"}));
    EXPECT_EQ(items_active_at(ranges, 90), Names{});
}

TEST(AssetFrame, HoldAndLoop)
{
    struct Case { std::int64_t n, start, length; bool looped; std::int64_t frame; };
    // Before its start an asset shows frame 0. When held it shows n−start capped at length−1
    // (frame 40 gives 29); when looped it shows (n−start) mod length (75 gives 65 mod 30 = 5). A
    // length of zero or less gives 0. The last case's difference exceeds 64 bits and is expected
    // to be taken in 128.
    const Case cases[] = {
        {5, 10, 30, false, 0}, {10, 10, 30, false, 0}, {39, 10, 30, false, 29}, {40, 10, 30, false, 29},
        {40, 10, 30, true, 0}, {75, 10, 30, true, 5},  {75, 10, 0, true, 0},    {75, 10, -1, false, 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), 7, true,
         static_cast<std::int64_t>((static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) -
                                    std::numeric_limits<std::int64_t>::min()) % 7)},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_frame(c.n, c.start, c.length, c.looped), c.frame) << c.n;
}

TEST(DurationFrames, TimeBases)
{
    struct Case { std::int64_t ticks; const char* base; std::optional<std::int64_t> frames; };
    // 900900 ticks at 1/30000 is 30.03 s, or 900.9 frames at 30 fps, and the expected 900 drops
    // the fraction. Spaces, a tab and a leading + are accepted. Zero or negative parts, text, a
    // missing slash and a sign without digits give no value. So do durations that come to zero
    // frames (1 tick is 0.001 frames), products that overflow, and a denominator beyond 64 bits.
    const Case cases[] = {
        {900'900, "1/30000", 900},     {900'900, " 1 / 30000 ", 900}, {900'900, "1/30000\t", 900},
        {900'900, "+1/30000", 900},    {900'900, "0/1", {}},          {900'900, "1/0", {}},
        {900'900, "-1/30000", {}},     {900'900, "abc", {}},          {900'900, "130000", {}},
        {900'900, "+/30000", {}},      {0, "1/30000", {}},            {1, "1/30000", {}},
        {1000, "1/1000", 30},          {std::numeric_limits<std::int64_t>::max(), "1/1", {}},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807/1", {}},
        {900'900, "1/99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(duration_frames(c.ticks, c.base, 30), c.frames) << c.base << " " << c.ticks;
}

TEST(CutSpans, EveryCutOfEveryScene)
{
    std::vector<SceneEntry> scenes(2);
    scenes[0].cuts = {{"S01-C01", 0, 1000, std::nullopt}, {"S01-C02", 1000, 2000, std::nullopt}};
    scenes[1].cuts = {{"S02-C01", 2000, 2500, std::nullopt}};
    // Cuts of all scenes are flattened in scene order with name, start and end; the fourth field
    // is not carried over.
    EXPECT_EQ(collect_cut_spans(scenes), (std::vector<CutSpan>{{"S01-C01", 0, 1000}, {"S01-C02", 1000, 2000},
                                                                {"S02-C01", 2000, 2500}}));
}

} // namespace
} // namespace qrn
