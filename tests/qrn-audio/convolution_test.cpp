#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qrn-audio/convolution.hpp"

namespace qrn {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> out(n);
    for (float& x : out) x = dist(gen);
    return out;
}

double direct_output(const std::vector<float>& x, const std::vector<float>& h, std::size_t i)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < h.size() && k <= i; ++k) sum += double(x[i - k]) * double(h[k]);
    return sum;
}

// Feeds the signal in pieces of `piece` samples (at most a block each).
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h, std::size_t piece)
{
    FftConvolver conv(h, x.size());
    std::vector<float> out(x.size());
    const std::size_t step = std::min(piece, conv.block());
    for (std::size_t start = 0; start < x.size(); start += step) {
        const std::size_t n = std::min(step, x.size() - start);
        conv.process(std::span(x).subspan(start, n), std::span(out).subspan(start, n));
    }
    return out;
}

TEST(FftConvolver, MatchesDirectConvolution)
{
    struct Case {
        std::size_t signal, response, piece;
    };
    const Case cases[] = {
        {1, 1, 1},             // smallest transform
        {5, 3, 5},             // short, one shot
        {3000, 2400, 3000},    // one shot
        {200000, 13440, ~std::size_t{0}}, // blocks of the chosen size
        {70000, 5000, 777},    // pieces smaller than a block
    };
    for (const Case& c : cases) {
        const auto x = noise(c.signal, 1);
        const auto h = noise(c.response, 2);
        const auto y = convolve(x, h, c.piece);
        const double scale = std::sqrt(double(c.response)) + 1.0;
        for (std::size_t i : {std::size_t{0}, c.signal / 3, c.signal / 2, c.signal - 1}) {
            EXPECT_NEAR(y[i], direct_output(x, h, i), 2e-5 * scale) << c.signal << " " << c.response << " @" << i;
        }
    }
}

TEST(FftConvolver, LongSignalsUseBoundedBlocks)
{
    const std::vector<float> h(13440, 0.01f);
    FftConvolver conv(h, 172'800'000);
    EXPECT_LE(conv.fft_size(), std::size_t{1} << 17);
    EXPECT_GT(conv.block(), h.size());
}

TEST(FftConvolver, EmptyResponseGivesSilence)
{
    FftConvolver conv({}, 4);
    const std::vector<float> x{1, 2, 3, 4};
    std::vector<float> y(4, 9.0f);
    conv.process(x, y);
    EXPECT_EQ(y, std::vector<float>(4, 0.0f));
}

} // namespace
} // namespace qrn
