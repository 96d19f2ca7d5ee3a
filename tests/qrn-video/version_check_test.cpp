#include "qrn-video/version_check.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

using Kind = VersionVerdict::Kind;

TEST(VersionCheck, Lines)
{
    struct Case { const char* tool; std::string line; Kind kind; };
    const Case cases[] = {
        {"ffmpeg", "ffmpeg version 7.1-full_build and more words", Kind::Accepted},
        {"ffmpeg", "ffmpeg version n6.1.1 built with gcc", Kind::Accepted},
        {"ffprobe", "ffprobe version 6.0", Kind::Accepted},
        {"ffmpeg", "ffmpeg version 5.1.4-0+deb12u1", Kind::TooOld},
        {"ffmpeg", "ffmpeg version 2023-01-05-git-1a2b3c", Kind::Accepted},
        {"ffmpeg", "ffmpeg version 2022-12-31-git-1a2b3c", Kind::TooOld},
        {"ffmpeg", "ffmpeg version 2024-02-29-git-x1", Kind::Accepted},
        {"ffmpeg", "ffmpeg version 2023-02-29-git-x1", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 2023-01-05-git-1", Kind::Accepted},
        {"ffmpeg", "ffmpeg version 2023-01-05-git-", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 6", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 6.0.1.2", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 6..1", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 7.1.1_custom", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version N-1-gabc", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version ", Kind::Unreadable},
        {"ffmpeg", "ffmpeg  version 7.0", Kind::Unreadable},
        {"ffmpeg", "ffprobe version 7.0", Kind::Unreadable},
        // Beyond the table: white space around and inside, the real line of
        // the installed tool, other dates and numbers.
        {"ffmpeg", " \t\u3000ffmpeg version   \u00a07.1.5-0+deb13u1 Copyright (c) 2000-2026\r\n", Kind::Accepted},
        {"ffmpeg", "ffmpeg version", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 2000-04-31-git-abc", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 2100-02-29-git-abc", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 2000-02-29-git-abc", Kind::TooOld},
        {"ffmpeg", "ffmpeg version 99999999999.0", Kind::Unreadable},
        {"ffmpeg", "ffmpeg version 10.0", Kind::Accepted},
        {"ffmpeg", "ffmpeg version nn6.0", Kind::Unreadable},
        {"ffmpeg", "FFmpeg version 7.0", Kind::Unreadable},
        {"ffmpeg", "", Kind::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(check_tool_version(c.tool, c.line).kind, c.kind);
    }
}

TEST(VersionCheck, Messages)
{
    EXPECT_EQ(check_ffmpeg_version("ffmpeg version 5.1.4-0+deb12u1").message,
              "ffmpeg が古すぎます(5.1.4-0+deb12u1)。6 以上の版が必要です");
    EXPECT_EQ(check_ffprobe_version("ffprobe version n5.0").message, "ffprobe が古すぎます(n5.0)。6 以上の版が必要です");
    EXPECT_EQ(check_ffmpeg_version("ffmpeg version 2022-12-31-git-1a2b3c").message,
              "ffmpeg が古すぎます(2022-12-31-git-1a2b3c)。2023 年以降のビルドが必要です");
    // The line as given, its surrounding white space kept.
    EXPECT_EQ(check_ffprobe_version("  ffprobe version 6 \n").message, "ffprobe の版を読み取れません:   ffprobe version 6 \n");
    EXPECT_EQ(check_ffmpeg_version("ffmpeg version 7.0"), VersionVerdict{});
}

TEST(VersionCheck, BuildDays)
{
    EXPECT_EQ(parse_build_day("2024-02-29-git-x1"), 2024u);
    EXPECT_EQ(parse_build_day("2023-12-31-git-x"), 2023u);
    EXPECT_EQ(parse_build_day("2023-13-01-git-x"), std::nullopt);
    EXPECT_EQ(parse_build_day("2023-00-01-git-x"), std::nullopt);
    EXPECT_EQ(parse_build_day("2023-01-00-git-x"), std::nullopt);
    EXPECT_EQ(parse_build_day("2023-0a-01-git-x"), std::nullopt);
    EXPECT_EQ(parse_build_day("2023-01-01-gjt-x"), std::nullopt);
    EXPECT_EQ(parse_build_day("2023/01/01-git-x"), std::nullopt);
}

} // namespace
} // namespace qrn
