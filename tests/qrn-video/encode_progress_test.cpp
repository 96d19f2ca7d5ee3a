#include "qrn-video/encode_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrn {
namespace {

TEST(FrameProgress, OnlyAGrowingFrameCountIsProgress)
{
    struct Step {
        std::string piece;
        bool moved;
    };
    const std::vector<Step> steps{
        {"fps=0.00\nbitrate=N/A\n", false},
        // The first count is progress, even 0: the output has started.
        {"frame=0\nfps=0.00\nprogress=continue\n", true},
        {"frame=0\nprogress=continue\n", false},
        // A line split across pieces counts when it ends.
        {"fra", false},
        {"me=1", false},
        {"2\r\nprogress=continue\n", true},
        {"frame=12\n", false},
        {"frame=11\n", false},
        {"frame=x13\nframe=13 \nframe=\nframe=-20\nout_time=13\n", false},
        {"frame=40\nframe=99\n", true},
        {std::string(1000, 'x') + "frame=500\n", false},
        {"frame=100\n", true},
    };
    FrameProgress progress;
    for (const Step& step : steps) EXPECT_EQ(progress.feed(step.piece), step.moved) << step.piece;
}

} // namespace
} // namespace qrn
