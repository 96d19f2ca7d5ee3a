// The figures the audio design is checked against, in one table: noise
// generators, impulse-response sizes, filter coefficients, the default room
// and the microphone pair straight ahead at 1 m.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qrn-audio/microphones.hpp"
#include "qrn-audio/random.hpp"
#include "qrn-audio/reverb.hpp"
#include "qrn-audio/room.hpp"

namespace qrn {
namespace {

// One checked figure: a name, the value computed, the figure it must match and the allowed
// distance. A tolerance of exactly 0 makes the loop at the end use EXPECT_EQ, so those figures
// must agree bit for bit.
struct Figure {
    std::string name;
    double actual;
    double expected;
    double tolerance; // 0: bit for bit
};

// Reference high-pass from the RBJ audio-EQ cookbook with Q = 1/√2, so alpha = sin(w)/(2Q) =
// sin(w)/√2. Every coefficient is divided by a0 = 1 + alpha, which leaves a0 implied as 1; for 100
// Hz at 48000, w = 2π·100/48000 ≈ 0.01309.
BiquadCoeffs cookbook_highpass(double cutoff, double fs)
{
    const double w = 2.0 * std::numbers::pi * cutoff / fs;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    return {(1.0 + std::cos(w)) / 2.0 / a0, -(1.0 + std::cos(w)) / a0, (1.0 + std::cos(w)) / 2.0 / a0,
            -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
}

// Splits a biquad into its five coefficients and compares each within 1e-15, so a stored
// calibration constant may differ from the recomputed one only by rounding.
std::vector<Figure> coefficient_figures(const std::string& name, const BiquadCoeffs& actual,
                                        const BiquadCoeffs& expected)
{
    return {{name + " b0", actual.b0, expected.b0, 1e-15}, {name + " b1", actual.b1, expected.b1, 1e-15},
            {name + " b2", actual.b2, expected.b2, 1e-15}, {name + " a1", actual.a1, expected.a1, 1e-15},
            {name + " a2", actual.a2, expected.a2, 1e-15}};
}

TEST(WorkedNumbers, MatchTheDesignFigures)
{
    std::vector<Figure> figures;

    // Each next() advances the generator, so the three white figures hold only in this order from
    // a fresh generator on the calibration seed.
    SplitMix64 white(CALIBRATION_SEED);
    figures.push_back({"white 1", white_unit(white.next()), 0.9985436568405828, 0});
    figures.push_back({"white 2", white_unit(white.next()), -0.7280917426040123, 0});
    figures.push_back({"white 3", white_unit(white.next()), -0.476032047684809, 0});

    // The seed of 0.051 is 509, not 510, so these two figures pin down the exact conversion from q
    // to a seed, including how it rounds.
    figures.push_back({"seed of q 0.051", static_cast<double>(reverb_seed(0.051)), 509, 0});
    figures.push_back({"seed of q 0.2682", static_cast<double>(reverb_seed(0.2682)), 2682, 0});

    for (const Figure& f : coefficient_figures("high-pass 100 Hz", CALIBRATION_HIGHPASS, cookbook_highpass(100, 48000)))
        figures.push_back(f);
    for (const Figure& f : coefficient_figures("low-pass 8 kHz", CALIBRATION_LOWPASS, rbj_lowpass(8000, 48000)))
        figures.push_back(f);

    // The default room: built-in settings, no scene values, a line at 1 m.
    const AudioConfig settings;
    const CastDef at_one_metre;
    // Each step needs the result of the one before, so each ASSERT_TRUE stops the test before a
    // failed result is dereferenced.
    const auto choice = choose_room(settings, at_one_metre, RoomSettings{});
    ASSERT_TRUE(choice);
    const auto room = room_geometry(settings, RoomSettings{}, choice->size);
    ASSERT_TRUE(room);
    const auto acoustics = room_acoustics(settings, *room);
    ASSERT_TRUE(acoustics);
    const ReverbPlan reverb = plan_reverb(settings, *acoustics, choice->wet_scale, at_one_metre.distance);
    figures.push_back({"room W", room->width, 6.1, 1e-12});
    figures.push_back({"room D", room->depth, 9.0, 1e-12});
    figures.push_back({"room H", room->height, 4.5, 1e-12});
    // V = 6.1 × 9.0 × 4.5 = 247.05.
    figures.push_back({"room V", acoustics->volume, 247.05, 1e-9});
    // S = 2 × (6.1·9.0 + 6.1·4.5 + 9.0·4.5) = 2 × 122.85 = 245.7.
    figures.push_back({"room S", acoustics->surface, 245.7, 1e-9});
    figures.push_back({"room A", acoustics->absorption, 148.296, 5e-4});
    figures.push_back({"room rt60", acoustics->rt60, 0.2682, 5e-5});
    figures.push_back({"room q", reverb.q, 0.2682, 0});
    // 4V/S = 988.2 / 245.7 ≈ 4.022.
    figures.push_back({"room mean free path", acoustics->mean_free_path, 4.022, 5e-4});
    figures.push_back({"room pre-delay", static_cast<double>(acoustics->pre_delay), 567, 0});
    // A/S = 148.296 / 245.7 ≈ 0.6036.
    figures.push_back({"room mean absorption", acoustics->mean_absorption, 0.6036, 5e-5});
    // 1 − 0.6036 = 0.3964.
    figures.push_back({"room wet base", acoustics->wet_base, 0.3964, 5e-5});
    figures.push_back({"room raw wet at 1 m", reverb.raw_wet, 0.4361, 5e-5});
    figures.push_back({"room wet at 1 m", reverb.wet, 0.44, 0});
    // trunc(0.2682 × 48000) = trunc(12873.6) = 12873.
    figures.push_back({"decay samples of q 0.2682", std::trunc(reverb.q * 48000), 12873, 0});

    // The microphone pair, straight ahead at 1 m, gain 1.
    const auto direct = direct_sound(settings, at_one_metre, 1.0);
    ASSERT_TRUE(direct);
    // 1.00499 is √1.01, the length of a path 1 m ahead and 0.1 m to the side. With the source
    // straight ahead, both channels get the same distance, delay, directivity and gain.
    figures.push_back({"mic d_L", direct->left.distance, 1.00499, 5e-6});
    figures.push_back({"mic d_R", direct->right.distance, 1.00499, 5e-6});
    figures.push_back({"mic delay L", static_cast<double>(direct->left_arrival), 141, 0});
    figures.push_back({"mic delay R", static_cast<double>(direct->right_arrival), 141, 0});
    figures.push_back({"mic norm", direct->norm, 0.93301, 5e-6});
    figures.push_back({"mic dir_L", direct->left_directivity, 0.90599, 5e-6});
    figures.push_back({"mic dir_R", direct->right_directivity, 0.90599, 5e-6});
    figures.push_back({"mic g_L", direct->left_gain, 0.96622, 5e-6});
    figures.push_back({"mic g_R", direct->right_gain, 0.96622, 5e-6});

    // Air absorption at 1 m with 0.05 per metre: 24000 / 1.05.
    figures.push_back({"air cut-off at 1 m", air_absorption_cutoff(1.0, 48000, 0.05), 24000.0 / 1.05, 1e-9});
    // At zero distance, 24000 / (1 + 0) would give 24000, yet the expected figure is 23900, so the
    // result is held at that bound.
    figures.push_back({"air cut-off bound", air_absorption_cutoff(0.0, 48000, 0.05), 23900, 0});

    // Every figure is checked even after one fails, and the name streamed with each check tells
    // which figure differs.
    for (const Figure& f : figures) {
        if (f.tolerance == 0)
            EXPECT_EQ(f.actual, f.expected) << f.name;
        else
            EXPECT_NEAR(f.actual, f.expected, f.tolerance) << f.name;
    }
}

TEST(WorkedNumbers, DefaultRoomResponseHasItsSizes)
{
    IrCache cache(48000);
    // Uses the default room's figures from the test above: q 0.2682 and 567 samples of pre-delay.
    const auto ir = late_reverb_ir(cache, 0.2682, 567);
    ASSERT_TRUE(ir);
    for (const std::vector<float>* channel : {&(*ir)->left, &(*ir)->right}) {
        // 13440 equals 12873 decay samples, the truncation of 0.2682 × 48000, plus the 567
        // pre-delay samples.
        ASSERT_EQ(channel->size(), 13440u);
        // The first 567 samples of each channel are silent and the next one is not, so the
        // pre-delay is exactly 567 samples.
        for (std::size_t i = 0; i < 567; ++i) ASSERT_EQ((*channel)[i], 0.0f) << i;
        EXPECT_NE((*channel)[567], 0.0f);
    }
}

} // namespace
} // namespace qrn
