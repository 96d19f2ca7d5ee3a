#include "qrn-audio/speech_span.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qrn {
namespace {

// Silence with a constant level of `value` over [from, to).
std::vector<float> take(std::size_t n, std::size_t from, std::size_t to, float value = 0.1f)
{
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = from; i < to && i < n; ++i) out[i] = value;
    return out;
}

TEST(SpeechSpan, BlocksMarginsAndEdges)
{
    struct Case {
        const char* what;
        std::vector<float> samples;
        double threshold;
        std::uint32_t head_ms;
        std::uint32_t tail_ms;
        std::optional<SpeechSpan> expected;
    };
    // 0.1 squared is -20 dB; a block wholly at that level is loud above -50.
    const Case cases[] = {
        {"tone from sample 1000: third block", take(5000, 1000, 5000), -50, 30, 0,
         SpeechSpan{0, 5000, 960, 5000}},
        {"margins inside the take", take(20000, 9600, 10080), -50, 10, 20,
         SpeechSpan{9600 - 480, 10080 + 960, 9600, 10080}},
        {"tail margin cut at the end", take(10000, 9600, 10000), -50, 0, 1000,
         SpeechSpan{9600, 10000, 9600, 10000}},
        {"only the short final block is loud", take(1000, 960, 1000), -50, 0, 5,
         SpeechSpan{960, 1000, 960, 1000}},
        {"quiet blocks between loud ones stay inside", [] {
             auto t = take(4800, 0, 480);
             for (std::size_t i = 3840; i < 4320; ++i) t[i] = 0.1f;
             return t;
         }(), -50, 0, 0, SpeechSpan{0, 4320, 0, 4320}},
        {"a block exactly at the threshold is not loud", take(960, 0, 960, 0.5f),
         10 * std::log10(0.25), 0, 0, std::nullopt},
        {"just above it is", take(960, 0, 960, 0.5f), std::nextafter(10 * std::log10(0.25), -100.0), 0, 0,
         SpeechSpan{0, 960, 0, 960}},
        {"silence", std::vector<float>(2000, 0.0f), -100, 0, 0, std::nullopt},
        {"empty", {}, -100, 0, 0, std::nullopt},
        {"NaN threshold finds nothing", take(960, 0, 960), NAN, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_speech_span(c.samples, c.threshold, c.head_ms, c.tail_ms), c.expected) << c.what;
    }
}

TEST(SpeechSpan, HugeMarginsDoNotOverflow)
{
    const auto t = take(2000, 960, 1440);
    const auto span = detect_speech_span(t, -50, UINT32_MAX, UINT32_MAX);
    ASSERT_TRUE(span);
    EXPECT_EQ(*span, (SpeechSpan{0, 2000, 960, 1440}));
}

} // namespace
} // namespace qrn
