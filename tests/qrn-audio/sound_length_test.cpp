#include "qrn-audio/sound_length.hpp"

#include "qrn-audio/stereo_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qrn {
namespace {

// The most frames a rate may bring is exactly where the resampler's length
// passes the hour: one more frame and it would be too long.
TEST(SoundLength, TheLastFrameWithinTheHourAtAnyRate)
{
    for (const std::uint32_t rate : {1u, 7u, 30u, 8000u, 44100u, 48000u, 96000u, 192000u, 4294967295u}) {
        const std::uint64_t frames = frames_within_limit(rate);
        EXPECT_LE(length_at_48k(frames, rate), MAX_TRACK_SAMPLES) << rate;
        EXPECT_GT(length_at_48k(frames + 1, rate), MAX_TRACK_SAMPLES) << rate;
    }
    EXPECT_EQ(frames_within_limit(48000), MAX_TRACK_SAMPLES);
    EXPECT_EQ(frames_within_limit(1), 3600u);
    // 2 * limit + 1 frames at 96 kHz round up to one sample past the hour.
    EXPECT_EQ(frames_within_limit(96000), 2 * MAX_TRACK_SAMPLES);
}

TEST(SoundLength, SecondsAreRoundedUpToHundredths)
{
    const struct {
        std::uint64_t samples;
        const char* text;
    } cases[] = {
        {0, "0.00"},
        {1, "0.01"},
        {480, "0.01"},
        {481, "0.02"},
        {48000, "1.00"},
        {MAX_TRACK_SAMPLES, "3600.00"},
        {MAX_TRACK_SAMPLES + 1, "3600.01"},
        {2 * MAX_TRACK_SAMPLES, "7200.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds_text(c.samples), c.text) << c.samples;
}

} // namespace
} // namespace qrn
