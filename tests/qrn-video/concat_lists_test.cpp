/*
 * Tests the work-folder file names and the two concat lists. overlay_concat_list times overlay
 * images by frame within a cut, and segment_concat_list lists the cut files; both refuse any name
 * that is not a plain work-folder name.
 */
#include "qrn-video/concat_lists.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(WorkNames, NumberedFromOneWithFourDigits)
{
    EXPECT_EQ(segment_file_name(1), "cut_0001.mp4");
    EXPECT_EQ(overlay_list_name(42), "ovl_0042.txt");
    // Numbers past 9999 widen rather than wrap.
    EXPECT_EQ(segment_file_name(10'000), "cut_10000.mp4");
}

TEST(OverlayConcatList, WorkedExampleSwitchesHalfAFrameEarly)
{
    const std::vector<OverlayListEntry> entries{{0, "ov_0001.png"}, {45, "ov_0002.png"}};
    // At 30 fps the switch at frame 45 (1.5 s) moves half a frame, 1/60 s, earlier: 1.483333. The
    // second image fills the rest of 3.0 s, 1.516667. The last entry is repeated without a
    // duration, and the framerate option is twice the fps.
    EXPECT_EQ(overlay_concat_list(entries, 90, 30).value(),
              "ffconcat version 1.0\n"
              "file 'ov_0001.png'\noption framerate 60\nduration 1.483333\n"
              "file 'ov_0002.png'\noption framerate 60\nduration 1.516667\n"
              "file 'ov_0002.png'\noption framerate 60\n");
}

TEST(OverlayConcatList, OneEntryAndNone)
{
    const std::vector<OverlayListEntry> one{{0, "ov_empty.png"}};
    // A single entry lasts the whole cut, 31/30 = 1.033333 s, with no half-frame shift.
    EXPECT_EQ(overlay_concat_list(one, 31, 30).value(),
              "ffconcat version 1.0\n"
              "file 'ov_empty.png'\noption framerate 60\nduration 1.033333\n"
              "file 'ov_empty.png'\noption framerate 60\n");
    // One frame at 24 fps: 41,666.67 µs rounds to 41,667.
    EXPECT_EQ(overlay_concat_list(one, 1, 24).value(),
              "ffconcat version 1.0\nfile 'ov_empty.png'\noption framerate 48\nduration 0.041667\n"
              "file 'ov_empty.png'\noption framerate 48\n");
    // No entries leave only the header, while an empty segment list below is an empty string.
    EXPECT_EQ(overlay_concat_list({}, 90, 30).value(), "ffconcat version 1.0\n");
}

TEST(SegmentConcatList, OneLinePerCutFile)
{
    const std::vector<std::string> names{"cut_0001.mp4", "cut_0002.mp4", "cut_0003.mp4"};
    EXPECT_EQ(segment_concat_list(names).value(), "file 'cut_0001.mp4'\nfile 'cut_0002.mp4'\nfile 'cut_0003.mp4'\n");
    EXPECT_EQ(segment_concat_list({}).value(), "");
}

TEST(ConcatLists, OnlyPlainNamesOfTheWorkFolder)
{
    for (const char* name : {"", "a'b.png", "../x.png", "/etc/passwd", ".hidden", "a b.png", "a\nfile '/x'",
                             "file:x.png", "名前.png", "a\\b"}) {
        SCOPED_TRACE(name);
        // Quotes, path separators, a leading dot, spaces, newlines, colons, non-ASCII letters and
        // the empty name are each refused, and the error kind is Internal.
        EXPECT_FALSE(is_plain_work_name(name));
        const auto list = segment_concat_list(std::vector<std::string>{"cut_0001.mp4", name});
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().kind(), ErrorKind::Internal);
        EXPECT_FALSE(overlay_concat_list(std::vector<OverlayListEntry>{{0, name}}, 1, 30));
    }
    for (const char* name : {"cut_0001.mp4", "ov_empty.png", "a-b.c"}) EXPECT_TRUE(is_plain_work_name(name)) << name;
}

} // namespace
} // namespace qrn
