#include "qrn-export/srt.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

PlacedLine line(std::uint64_t item, std::int64_t start, std::int64_t end, std::string text)
{
    PlacedLine l;
    l.cast = "花子";
    l.text = std::move(text);
    l.id = {1, static_cast<std::uint32_t>(item)};
    l.start = start;
    l.end = end;
    l.item_index = item;
    l.scene = 1;
    return l;
}

// Every rule of the cues in one file: order, numbering, times and texts.
TEST(Srt, MatchesTheGolden)
{
    std::vector<PlacedLine> lines{
        line(9, 3'723'004 * 48, 3'723'500 * 48, "時間の桁"),
        line(1, 0, 48'000, "おはよう"),
        line(3, 48'000, 96'000, "A\r\nB\rC\n\n"), // written later, shorter
        line(2, 48'000, 144'000, "同時で先に書かれた長い台詞"),
        line(4, 47, 49, "A\n\nB"),
        line(5, 200'000, 210'000, ""),
        line(6, 210'000, 220'000, "\n\n"),
        line(7, 220'000, 230'000, "  A  \n\u3000\n\tB"),
        line(8, -96'000, -48'000, "負の時刻"),
        line(10, 360'000'000LL * 48, 360'000'001LL * 48, "百時間"),
    };
    lines[6].take = TakeProblem::no_file; // placed with a placeholder length, still a cue
    EXPECT_EQ(write_srt(lines), testing::read_file(std::filesystem::path(testing::built::fixtures) / "build" / "subtitles.srt"));
}

TEST(Srt, NoLinesGiveAnEmptyText) { EXPECT_EQ(write_srt({}), ""); }

TEST(Srt, Times)
{
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00:00,000"},          {1'000, "00:00:01,000"},       {3'723'004, "01:02:03,004"},
        {359'999'999, "99:59:59,999"}, {360'000'000, "100:00:00,000"},
    };
    for (const Case& c : cases) EXPECT_EQ(srt_time(c.ms), c.text);
}

} // namespace
} // namespace qrn
