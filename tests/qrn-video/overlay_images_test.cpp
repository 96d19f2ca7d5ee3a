/*
 * Checks how cuts' overlay lists become PNG file names, and how those files are drawn.
 * assign_overlay_files gives each distinct list of shown ids one name: the empty list maps to
 * ov_empty.png, and other lists take ov_0001.png, ov_0002.png and so on in the order they first
 * appear across cuts. per_cut keeps each state's frame beside its file name. The OverlayPngs
 * fixture shrinks the screen to 160x90, loads a real font, collects items with their placements
 * and hands render_overlay_pngs a temporary folder; the pixels are then read back through ffmpeg
 * as raw RGBA. Failures must name the lowest failing id whatever the thread count, and a file that
 * cannot be written must name itself.
 */
#include "qrn-video/overlay_images.hpp"

#include <gtest/gtest.h>

#include "../support/built_project.hpp"
#include "../support/temp_dir.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-video/tool_runner.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Wraps an id and its overlay states into a CutFrames; the two trailing numbers are the same for
// every cut built here.
CutFrames cut(std::string id, std::vector<OverlayState> states)
{
    return CutFrames{std::move(id), std::move(states), 0, 100};
}

// In the second case, C01's empty list maps to ov_empty.png. Its {S01-L001} is the first non-empty
// list met, so it becomes ov_0001.png. C02's pair comes next as ov_0002.png, and C03 only reuses
// both.
TEST(OverlayAssignment, OneFilePerDistinctListNumberedByFirstAppearance)
{
    // Nothing shown anywhere: one transparent file for every cut.
    const std::vector<CutFrames> bare{cut("S01-C01", {{0, {}}}), cut("S01-C02", {{0, {}}})};
    const OverlayAssignment none = assign_overlay_files(bare);
    // files is keyed by the whole id list, so one entry stands for every state that shows the same
    // ids in the same order.
    EXPECT_EQ(none.files, (std::map<Names, std::string>{{{}, "ov_empty.png"}}));
    EXPECT_EQ(none.per_cut, (std::vector<std::vector<OverlayStill>>{{{0, "ov_empty.png"}}, {{0, "ov_empty.png"}}}));

    // The empty list first takes no number; cuts 1 and 3 share a file.
    const std::vector<CutFrames> cuts{
        cut("S01-C01", {{0, {}}, {5, {"S01-L001"}}}),
        cut("S01-C02", {{0, {"S01-N01", "S01-L002"}}}),
        cut("S01-C03", {{0, {"S01-L001"}}, {7, {"S01-N01", "S01-L002"}}, {9, {}}}),
    };
    const OverlayAssignment some = assign_overlay_files(cuts);
    EXPECT_EQ(some.files, (std::map<Names, std::string>{{{}, "ov_empty.png"},
                                                        {{"S01-L001"}, "ov_0001.png"},
                                                        {{"S01-N01", "S01-L002"}, "ov_0002.png"}}));
    // per_cut has one vector per cut, in input order, and each state keeps its own frame number
    // (0, 5, 7, 9) beside the file it points at.
    EXPECT_EQ(some.per_cut, (std::vector<std::vector<OverlayStill>>{
                                {{0, "ov_empty.png"}, {5, "ov_0001.png"}},
                                {{0, "ov_0002.png"}},
                                {{0, "ov_0001.png"}, {7, "ov_0002.png"}, {9, "ov_empty.png"}}}));
}

// Each test gets a fresh temporary folder, a shrunk render config, a loaded font and empty item,
// placement and clipping sets that the test fills before drawing.
class OverlayPngs : public ::testing::Test {
protected:
    qrn::testing::TempDir dir;
    RenderConfig render = builtin_config().render;
    FontFace font;
    std::vector<DisplayItem> items;
    Placements placed;
    // Ids the layout let run past their boxes. While this set is empty, any text that does not fit
    // makes drawing fail.
    std::set<std::string> clipped;

    void SetUp() override
    {
        // A 160x90 screen makes every decoded file 160 * 90 * 4 = 57600 bytes.
        render.width = 160;
        render.height = 90;
        render.font_size = 12.0f;
        render.bubble_padding = 6;
        render.font_path = qrn::testing::REAL_FONT;
        auto loaded = load_font_file(render.font_path, render.font_index);
        // An ASSERT in SetUp ends the test before its body runs, so no test draws without a font.
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        font = std::move(*loaded);
    }

    void add(const std::string& id, const std::string& text, Placed box)
    {
        // insert_or_assign lets a second add for the same id replace its box, though items would
        // then hold both entries.
        items.push_back({id, text, std::nullopt, 0, 1000, items.size(), false, RenderStyle::bubble});
        placed.insert_or_assign(id, box);
    }

    Result<void> draw(const std::vector<CutFrames>& cuts, std::uint32_t threads)
    {
        auto folder = platform::Folder::open(dir.path(), false);
        EXPECT_TRUE(folder);
        // The assignment is rebuilt from cuts here, so file names follow the same first-appearance
        // numbering as the plain assignment test.
        return render_overlay_pngs(*folder, assign_overlay_files(cuts), {items, placed, clipped, render, font}, threads);
    }

    // The file's pixels as straight RGBA, through ffmpeg's own PNG decoder.
    std::string rgba(const std::string& name)
    {
        // ffmpeg runs in the temporary folder, so a bare file name is enough. -f rawvideo -pix_fmt
        // rgba writes four bytes per pixel, row by row, to standard output.
        auto out = run_tool(qrn::testing::REAL_FFMPEG,
                            {"-nostdin", "-v", "error", "-i", name, "-f", "rawvideo", "-pix_fmt", "rgba", "-"}, dir.path());
        EXPECT_TRUE(out) << out.error().to_string();
        // On failure an empty string comes back, which then fails the size checks instead of
        // crashing.
        return out ? *out : std::string();
    }
};

TEST_F(OverlayPngs, ComposedOncePerListWithStraightAlpha)
{
    add("S01-L001", "あ", {BubbleKind::bubble, 10, 10, 40, 40, std::nullopt, 0, 0});
    add("S01-L002", "い", {BubbleKind::bubble, 100, 10, 40, 40, std::nullopt, 0, 0});
    // The lists met are {}, {S01-L001} and {S01-L001, S01-L002}, so exactly three files are
    // expected. Four threads draw them.
    ASSERT_TRUE(draw({cut("S01-C01", {{0, {}}, {3, {"S01-L001"}}}), cut("S01-C02", {{0, {"S01-L001", "S01-L002"}}})}, 4));
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path())) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"ov_empty.png", "ov_0001.png", "ov_0002.png"}));

    const std::string empty = rgba("ov_empty.png");
    ASSERT_EQ(empty.size(), 160u * 90u * 4u);
    // Finding no non-zero byte means every channel, alpha included, is zero: a fully transparent
    // frame.
    EXPECT_EQ(empty.find_first_not_of('\0'), std::string::npos);

    const std::string both = rgba("ov_0002.png");
    ASSERT_EQ(both.size(), 160u * 90u * 4u);
    // The offset is (y * 160 + x) * 4; for (14, 30) that is (4800 + 14) * 4 = 19256.
    const auto pixel = [&](int x, int y) { return both.substr((static_cast<std::size_t>(y) * 160 + x) * 4, 4); };
    EXPECT_EQ(pixel(14, 30), std::string("\xff\xff\xff\xff")) << "white fill of the first bubble";
    EXPECT_EQ(pixel(104, 30), std::string("\xff\xff\xff\xff")) << "and of the second";
    // Only alpha is checked here, because the colour bytes under zero alpha are not pinned.
    EXPECT_EQ(pixel(75, 80)[3], '\0') << "transparent between them";
}

TEST_F(OverlayPngs, TheFailureOfTheFirstItemByIdIsReported)
{
    // Three characters in a box far too small, the second sorting first.
    const Placed tiny{BubbleKind::bubble, 10, 10, 16, 16, std::nullopt, 0, 0};
    add("S01-L009", "あいう", tiny);
    add("S01-L002", "かきく", tiny);
    add("S01-L005", "さ", {BubbleKind::bubble, 60, 10, 40, 40, std::nullopt, 0, 0});
    const std::vector<CutFrames> cuts{cut("S01-C01", {{0, {"S01-L005", "S01-L009", "S01-L002"}}})};
    // The same message for one, three and eight threads shows that the reported failure does not
    // depend on which worker finished first. S01-L005 fits its box and never fails.
    for (std::uint32_t threads : {1u, 3u, 8u}) {
        const auto drawn = draw(cuts, threads);
        ASSERT_FALSE(drawn) << threads;
        EXPECT_EQ(drawn.error().to_string(), "S01-L002: 文字が枠に収まりません(枠 16x16、文字「かきく」)") << threads;
    }
    // Clipped by the layout, they are drawn cut to their boxes instead.
    clipped = {"S01-L002", "S01-L009"};
    EXPECT_TRUE(draw(cuts, 3)) << "no file was written before";
}

TEST_F(OverlayPngs, AFileThatCannotBeWrittenNamesItself)
{
    add("S01-L001", "あ", {BubbleKind::bubble, 10, 10, 40, 40, std::nullopt, 0, 0});
    // A directory already holding the name ov_0001.png makes writing that file fail.
    fs::create_directory(dir / "ov_0001.png");
    const auto drawn = draw({cut("S01-C01", {{0, {}}, {3, {"S01-L001"}}})}, 2);
    ASSERT_FALSE(drawn);
    // Only the file name and the prefix are pinned; the reason after them is not.
    EXPECT_TRUE(drawn.error().to_string().starts_with("ov_0001.png を書けません: ")) << drawn.error().to_string();
}

} // namespace
} // namespace qrn
