#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"
#include "qrn-audio/sound_asset.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-export/bgm.hpp"

namespace qrn {
namespace {

std::int64_t at(double seconds) { return static_cast<std::int64_t>(seconds * 48000); }

// What the mix knows of a file's length: its header's, read once.
std::optional<double> header_seconds(const std::string& file)
{
    return load_sound_asset(file, 0).seconds;
}

struct Expected {
    std::string file;
    double start_s, dur_s, fade_in_s, fade_out_s;
};

void expect_plan(const std::vector<BgmPlay>& plan, const std::vector<Expected>& expected, const std::string& name)
{
    ASSERT_EQ(plan.size(), expected.size()) << name;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].file, expected[i].file) << name << " #" << i;
        EXPECT_NEAR(plan[i].start_s, expected[i].start_s, 1e-9) << name << " #" << i;
        EXPECT_NEAR(plan[i].dur_s, expected[i].dur_s, 1e-9) << name << " #" << i;
        EXPECT_NEAR(plan[i].fade_in_s, expected[i].fade_in_s, 1e-9) << name << " #" << i;
        EXPECT_NEAR(plan[i].fade_out_s, expected[i].fade_out_s, 1e-9) << name << " #" << i;
    }
}

TEST(PlanBgmSegments, FollowsTheCues)
{
    struct Case {
        std::string name;
        std::vector<PlacedEvent> cues;
        double end_s;
        std::vector<Expected> plan;
    };
    const Case cases[] = {
        {"no BGM cues", {PlacedEvent::Se{"se.wav", 0, 0.0}}, 60, {}},
        {"joined starts crossfade around the cue",
         {PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{"b", at(20)}},
         60,
         {{"a", 10, 11.5, 0, 3}, {"b", 18.5, 41.5, 3, 0}}},
        {"a short stretch runs on and fades by a third of its length",
         {PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{"b", at(11)}},
         60,
         {{"a", 10, 1 + 1.0 / 3, 0, 2.0 / 3}, {"b", 9.5, 50.5, 3, 0}}},
        {"an early lead stops at 0 but keeps its fade",
         {PlacedEvent::BgmStart{"a", 0}, PlacedEvent::BgmStart{"b", at(0.5)}},
         60,
         {{"a", 0, 0.5 + 0.5 / 3, 0, 1.0 / 3}, {"b", 0, 60, 3, 0}}},
        {"stop then start at one sample do not join",
         {PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStop{at(20)}, PlacedEvent::BgmStart{"b", at(20)}},
         60,
         {{"a", 10, 10, 0, 0}, {"b", 20, 40, 0, 0}}},
        {"start then stop at one sample drop the new stretch",
         {PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{"b", at(20)}, PlacedEvent::BgmStop{at(20)}},
         60,
         {{"a", 10, 10, 0, 0}}},
        {"two starts at one sample: the first is dropped and its predecessor joins the second",
         {PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{"b", at(20)}, PlacedEvent::BgmStart{"c", at(20)}},
         60,
         {{"a", 10, 11.5, 0, 3}, {"c", 18.5, 41.5, 3, 0}}},
        {"stops with nothing open change nothing",
         {PlacedEvent::BgmStop{at(1)}, PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStop{at(20)}, PlacedEvent::BgmStop{at(30)}},
         60,
         {{"a", 10, 10, 0, 0}}},
        {"cues are taken in time order, ties in the given order",
         {PlacedEvent::BgmStart{"b", at(20)}, PlacedEvent::BgmStop{at(30)}, PlacedEvent::BgmStart{"a", at(10)}},
         60,
         {{"a", 10, 11.5, 0, 3}, {"b", 18.5, 11.5, 3, 0}}},
    };
    for (const Case& c : cases) expect_plan(plan_bgm_segments(c.cues, c.end_s, 3.0, header_seconds), c.plan, c.name);
}

TEST(PlanBgmSegments, ZeroCrossfadeGivesNoOverlapAndNoFades)
{
    const std::vector<PlacedEvent> cues{PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{"b", at(20)}};
    expect_plan(plan_bgm_segments(cues, 60, 0.0, header_seconds), {{"a", 10, 10, 0, 0}, {"b", 20, 40, 0, 0}},
                "crossfade 0");
}

TEST(PlanBgmSegments, JoinsNeedTheExactSameTime)
{
    const std::vector<BgmSegment> segments{{"a", 0, 10, true}, {"b", 10, 20, true}, {"c", 20.000001, 30, false}};
    EXPECT_EQ(bgm_join_flags(segments), (std::vector<bool>{true, false, false}));
}

TEST(PlanBgmSegments, LastStartAtTheEndPlaysItsFile)
{
    const testing::TempDir dir;
    // 95 s at 100 Hz: only the header's length matters here.
    const auto file = path_to_utf8(dir / "long.wav");
    test::write_bytes(file, test::wav_bytes({.rate = 100, .bits = 8, .data = std::vector<std::uint8_t>(9500, 128)}));
    const auto missing = path_to_utf8(dir / "missing.wav");

    const std::vector<PlacedEvent> cues{PlacedEvent::BgmStart{"a", at(10)}, PlacedEvent::BgmStart{file, at(60)}};
    expect_plan(plan_bgm_segments(cues, 60, 3.0, header_seconds), {{"a", 10, 51.5, 0, 3}, {file, 58.5, 96.5, 3, 0}},
                "95 s file");

    const std::vector<PlacedEvent> unknown{PlacedEvent::BgmStart{missing, at(70)}};
    expect_plan(plan_bgm_segments(unknown, 60, 3.0, header_seconds), {{missing, 70, 30, 0, 0}}, "unreadable file");
}

} // namespace
} // namespace qrn
