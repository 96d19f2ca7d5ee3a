/*
 * Tests the ffprobe arguments and the acceptance rules for material files. Stills are probed with
 * a forced image reader, and videos only through a whitelist of container readers. The format
 * ffprobe reports must map to the reader expected for the file's kind, and sizes must stay within
 * a per-side limit and a total pixel limit.
 */
#include "qrn-video/material_format.hpp"

#include <gtest/gtest.h>

#include "qrn-video/material_probe.hpp"

namespace qrn {
namespace {

using Args = std::vector<std::string>;

TEST(MaterialFormat, AStillIsProbedAsOneImageAVideoOnlyByTheAllowedReaders)
{
    // A still forces its reader with -f; a video names the allowed readers with -format_whitelist
    // instead. Both limit protocols to file.
    EXPECT_EQ(material_probe_args("/m/S01.png", MaterialKind::png),
              (Args{"-v", "error", "-protocol_whitelist", "file", "-f", "png_pipe", "-show_streams", "-show_entries",
                    "format=format_name", "-of", "json", "/m/S01.png"}));
    // Index 5 is the reader name that follows -f.
    EXPECT_EQ(material_probe_args("/m/S01.jpg", MaterialKind::jpeg)[5], "jpeg_pipe");
    EXPECT_EQ(material_probe_args("/m/S01.mp4", MaterialKind::video),
              (Args{"-v", "error", "-protocol_whitelist", "file", "-format_whitelist", "mov,matroska", "-show_streams",
                    "-show_entries", "format=format_name", "-of", "json", "/m/S01.mp4"}));
}

TEST(MaterialFormat, TheReaderOfEachAllowedContainerAndNoOther)
{
    struct Case {
        MaterialKind kind;
        const char* format;
        std::optional<std::string> demuxer;
    };
    // The match is on the whole format string ffprobe reports, mapped to one reader name, so a
    // bare "mov" or an empty string is not accepted.
    const Case cases[] = {
        {MaterialKind::video, "mov,mp4,m4a,3gp,3g2,mj2", "mov"},
        {MaterialKind::video, "matroska,webm", "matroska"},
        {MaterialKind::png, "png_pipe", "png_pipe"},
        {MaterialKind::jpeg, "jpeg_pipe", "jpeg_pipe"},
        // Lists, playlists, sequences and raw streams.
        {MaterialKind::video, "concat", std::nullopt},
        {MaterialKind::video, "hls", std::nullopt},
        {MaterialKind::video, "h264", std::nullopt},
        {MaterialKind::png, "image2", std::nullopt},
        {MaterialKind::video, "mov", std::nullopt},
        {MaterialKind::video, "", std::nullopt},
        // A container of another kind than the file's name says.
        {MaterialKind::png, "jpeg_pipe", std::nullopt},
        {MaterialKind::video, "png_pipe", std::nullopt},
        {MaterialKind::jpeg, "mov,mp4,m4a,3gp,3g2,mj2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(material_demuxer(c.kind, c.format), c.demuxer) << c.format;
}

TEST(MaterialFormat, SizeLimits)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool too_large;
    };
    // A side may be at most 16384 and the area at most 64,000,000 pixels: 8000×8000 is exactly the
    // limit, 16384×3906 = 63,995,904 passes and 16384×3907 = 64,012,288 fails.
    const Case cases[] = {
        {1920, 1080, false}, {16384, 16, false}, {16, 16384, false}, {16385, 1, true},       {1, 16385, true},
        {8000, 8000, false}, {8001, 8000, true}, {16000, 16000, true}, {16384, 3906, false}, {16384, 3907, true},
    };
    for (const Case& c : cases) EXPECT_EQ(material_too_large(c.width, c.height), c.too_large) << c.width << "x" << c.height;
}

} // namespace
} // namespace qrn
