// Encoding cuts side by side, with shell scripts for ffmpeg and ffprobe.

#include "qrn-video/segment_encoding.hpp"

#include "qrn-video/command_lines.hpp"
#include "qrn-video/concat_lists.hpp"
#include "real_ffmpeg.hpp"

#include "../../platform/child_support.hpp"

#include <algorithm>
#include <sstream>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using qrn::testing::TempDir;
using qrn::testing::write_script;
using State = SegmentSlot::State;

// A stand-in ffmpeg that notes how many encodes run beside it, takes a
// moment, and fails for output names holding "fail".
constexpr const char* fake_encoder = R"(for last; do :; done
mkdir "running.$last"
ls -d running.* | wc -l >> counts
sleep 0.2
rmdir "running.$last"
case "$last" in *fail*) echo "cannot encode $last" >&2; exit 1;; esac
: > "$last")";

// A stand-in ffprobe describing a good cut, or failing for "badprobe".
constexpr const char* fake_prober = R"(for last; do :; done
case "$last" in *badprobe*) echo "cannot read $last" >&2; exit 2;; esac
echo '{"streams": [{"codec_type": "video", "time_base": "1/30000", "start_pts": 0, "duration_ts": 3000, "nb_read_frames": "3"}]}')";

// Both scripts are written into the temporary folder as the fixture is built. Members are
// initialised in declaration order, so dir exists before either script is written. Each script
// reads only its last argument and works relative to the folder the jobs run in.
class FakeEncodes : public ::testing::Test {
protected:
    TempDir dir;
    std::string ffmpeg = write_script(dir / "ffmpeg", fake_encoder).string();
    std::string ffprobe = write_script(dir / "ffprobe", fake_prober).string();

    // Every job is just -x followed by a name. The scripts ignore -x, and the name becomes the
    // file an encode creates in dir.
    static std::vector<std::vector<std::string>> jobs(const std::vector<std::string>& names)
    {
        std::vector<std::vector<std::string>> list;
        for (const auto& name : names) list.push_back({"-x", name});
        return list;
    }

    // Each encode appends the number of running.* folders present once its own is made, so the
    // largest value is the peak of encodes running together; counts 1, 2, 2, 1 give 2.
    int most_at_once() const
    {
        std::istringstream counts(qrn::testing::read_file(dir / "counts"));
        int most = 0;
        for (int n = 0; counts >> n;) most = std::max(most, n);
        return most;
    }

    static std::vector<State> states(const std::vector<SegmentSlot>& slots)
    {
        std::vector<State> out;
        for (const auto& s : slots) out.push_back(s.state);
        return out;
    }
};

TEST_F(FakeEncodes, OneWorkerStopsAfterTheFirstFailure)
{
    // One worker runs the jobs in order: c1 and c2 finish, c3fail exits with 1, and c4 and c5 are
    // never started.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1", "c2", "c3fail", "c4", "c5"}), 1);
    EXPECT_EQ(states(slots), (std::vector<State>{State::done, State::done, State::failed, State::not_run, State::not_run}));
    // The error joins the program path and its exit code with the script's standard error line.
    EXPECT_EQ(slots[2].error, ffmpeg + " が異常終了しました(exit code: 1)\ncannot encode c3fail");
    // Only its own run is timed.
    EXPECT_GE(slots[1].elapsed, std::chrono::milliseconds(200));
    EXPECT_EQ(most_at_once(), 1);
    // The missing output file shows that c4 never ran, beyond its slot merely being marked so.
    EXPECT_FALSE(fs::exists(dir / "c4"));
}

TEST_F(FakeEncodes, NoMoreWorkersThanJobsOrThanAsked)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i) names.push_back("cut" + std::to_string(i));
    // With ten jobs on four workers the peak is only bounded, because start timing decides whether
    // all four ever overlap.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs(names), 4);
    EXPECT_EQ(states(slots), std::vector<State>(10, State::done));
    EXPECT_LE(most_at_once(), 4);
    for (const auto& name : names) EXPECT_TRUE(fs::exists(dir / name)) << name;

    // counts is removed so that the next peak reflects that run alone. Asking for zero workers
    // still runs the jobs one at a time, and no jobs give no slots.
    fs::remove(dir / "counts");
    EXPECT_EQ(states(render_segments_parallel(ffmpeg, dir.path(), jobs({"a", "b"}), 0)),
              (std::vector<State>{State::done, State::done}));
    EXPECT_EQ(most_at_once(), 1);
    EXPECT_TRUE(render_segments_parallel(ffmpeg, dir.path(), {}, 4).empty());
}

TEST_F(FakeEncodes, CutsStartInTheOrderGivenAndKeepTheirSlots)
{
    // One worker: cut 3 first, then cut 1, whose failure leaves cut 2 unrun.
    const std::vector<std::size_t> order{2, 0, 1};
    // order lists job indices in the order they start: index 2 (c3) first, then 0 (c1fail), then 1
    // (c2). The ffprobe argument is left empty and the default stall limit is passed so that the
    // order argument can be reached.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1fail", "c2", "c3"}), 1, std::nullopt,
                                                ENCODE_STALL_LIMIT, order);
    // Slots stay in job order, not start order, so slot 0 holds c1fail's failure and slot 2 holds
    // c3's success.
    EXPECT_EQ(states(slots), (std::vector<State>{State::failed, State::not_run, State::done}));
    EXPECT_EQ(slots[0].error, ffmpeg + " が異常終了しました(exit code: 1)\ncannot encode c1fail");
    EXPECT_TRUE(fs::exists(dir / "c3"));
    EXPECT_FALSE(fs::exists(dir / "c2"));
}

TEST_F(FakeEncodes, EveryFailureBeforeTheStopIsKept)
{
    // Two workers take both failing cuts before either has failed.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"afail", "bfail", "c", "d"}), 2);
    EXPECT_EQ(states(slots), (std::vector<State>{State::failed, State::failed, State::not_run, State::not_run}));
}

TEST_F(FakeEncodes, DoneCutsAreDescribedBesideTheEncodes)
{
    // Giving ffprobe makes each done cut get a description. probe is an optional holding a result,
    // so a failed description still leaves the encode done.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1", "c2badprobe", "c3"}), 1, ffprobe);
    EXPECT_EQ(states(slots), std::vector<State>(3, State::done));
    for (const auto& slot : slots) ASSERT_TRUE(slot.probe);
    EXPECT_TRUE(*slots[0].probe);
    EXPECT_EQ(slots[1].probe->error().to_string(), ffprobe + " が異常終了しました(exit code: 2)\ncannot read c2badprobe");
    EXPECT_TRUE(*slots[2].probe);

    // The checks report the first failed description, in cut order.
    const std::vector<std::string> names{"c1", "c2badprobe", "c3"};
    const std::vector<std::int64_t> frames{4, 3, 3};
    // check_segments takes 30 as the frame rate: for c1, the expected 4 frames give 4 / 30 s *
    // 30000 = 4000 ticks at the 1/30000 time base. Because c2badprobe has no description, the
    // whole check fails with that error instead of listing mismatches.
    const auto checked = check_segments(slots, names, frames, 30);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().to_string(), slots[1].probe->error().to_string());
    // From c3 on, 3 frames expect 3000 ticks and three read frames, which matches the script's
    // answer, so no problems are listed.
    const auto good = check_segments(std::span(slots).subspan(2), std::span(names).subspan(2), std::span(frames).subspan(2), 30);
    EXPECT_EQ(good.value(), std::vector<std::string>{});
    const std::vector<std::int64_t> wrong{4};
    // For c1 alone, the 3000 ticks and the string "3" are reported as the found values beside what
    // 4 frames require.
    EXPECT_EQ(check_segments(std::span(slots).first(1), std::span(names).first(1), wrong, 30).value(),
              (std::vector<std::string>{"c1: duration_ts が 4000 ではありません: present(3000)",
                                        "c1: フレーム数が 4 ではありません: present(\"3\")"}));
}

TEST_F(FakeEncodes, CutsFinishingTogetherAreDescribedTogether)
{
    // Each description waits (up to ten seconds) for the other to begin:
    // described one after another, the first would give up.
    const std::string meeting = write_script(dir / "ffprobe-meeting", R"sh(for last; do :; done
mkdir "probing.$last"
i=0
while [ "$(ls -d probing.* | wc -l)" -lt 2 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
[ "$(ls -d probing.* | wc -l)" -ge 2 ] || { echo "described alone" >&2; exit 3; }
echo '{"streams": []}')sh").string();
    // Two workers finish c1 and c2 together. Each probing.<name> folder must meet the other within
    // 100 waits of 0.1 s, so both descriptions pass only if they overlap.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1", "c2"}), 2, meeting);
    EXPECT_EQ(states(slots), std::vector<State>(2, State::done));
    for (const auto& slot : slots) {
        ASSERT_TRUE(slot.probe);
        EXPECT_TRUE(*slot.probe) << slot.probe->error().to_string();
    }
}

TEST_F(FakeEncodes, WhatFollowsTheEncodesStartsBesideTheLastDescriptions)
{
    // Each description waits (up to ten seconds) for what follows the
    // encodes to have begun: called after them, the descriptions fail.
    const std::string waiting = write_script(dir / "ffprobe-waiting", R"sh(i=0
while [ ! -e following ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
[ -e following ] || { echo "nothing followed" >&2; exit 3; }
echo '{"streams": []}')sh").string();
    // follow creates the file the descriptions wait for, so it passes only if it is called while
    // descriptions are still running, and it must be called exactly once.
    int calls = 0;
    const auto follow = [&] {
        ++calls;
        qrn::testing::write_file(dir / "following", "");
    };
    // An empty order keeps the given job order; follow is passed as the last argument.
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1", "c2", "c3"}), 2, waiting,
                                                ENCODE_STALL_LIMIT, {}, follow);
    EXPECT_EQ(calls, 1);
    for (const auto& slot : slots) {
        ASSERT_TRUE(slot.probe);
        EXPECT_TRUE(*slot.probe) << slot.probe->error().to_string();
    }

    // Nothing follows a failed encode.
    calls = 0;
    // c5fail fails, so follow is never called. The ordinary ffprobe script is used here so that
    // the descriptions need no file.
    const auto failed = render_segments_parallel(ffmpeg, dir.path(), jobs({"c4", "c5fail"}), 2, ffprobe,
                                                 ENCODE_STALL_LIMIT, {}, follow);
    EXPECT_EQ(states(failed), (std::vector<State>{State::done, State::failed}));
    EXPECT_EQ(calls, 0);
}

TEST_F(FakeEncodes, NoDescriptionsAfterAFailedEncode)
{
    const auto slots = render_segments_parallel(ffmpeg, dir.path(), jobs({"c1fail", "c2"}), 1, ffprobe);
    EXPECT_EQ(states(slots), (std::vector<State>{State::failed, State::not_run}));
    // Neither slot has a probe: the failed encode is not described, and the unrun one has nothing
    // to describe.
    EXPECT_FALSE(slots[0].probe || slots[1].probe);
}

} // namespace
} // namespace qrn
