// Tool versions with shell scripts for ffmpeg and ffprobe.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "preparation_support.hpp"

namespace qrn {
namespace {

using qrn::testing::write_file;

class ToolScripts : public Preparation {
protected:
    // A tool that answers -version with `version`.
    std::string fake_tool(const std::string& name, const std::string& version)
    {
        const fs::path path = root / name;
        write_file(path, "#!/bin/sh\nprintf '%s' '" + version + "'\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
};

TEST_F(ToolScripts, ToolVersions)
{
    // An unreadable version line is a warning, logged once both tools
    // passed and before all that the preparation finds after them, though
    // that was worked out while the tools were asked.
    config.render.ffmpeg = fake_tool("ffmpeg-silent", "");
    config.render.ffprobe = fake_tool("ffprobe-new", "ffprobe version 7.1.5 Copyright");
    const auto plan = prepare(true);
    ASSERT_TRUE(plan) << plan.error().to_string();
    const std::vector<std::string> expected{"ffmpeg の版を読み取れません: ", "S01-C01: コマ数が 0 なので映像に出しません",
                                            "S01-C02: 長さが 0 のカットです", "S01-C03: 素材なし", "S02-C01: 素材なし"};
    EXPECT_EQ(warnings(), expected);
    EXPECT_EQ(plan->warnings, expected);

    // Both are asked side by side, but ffmpeg's verdict is the one reported
    // when both are too old, and a too old ffmpeg leaves no warning of
    // ffprobe's behind.
    config.render.ffmpeg = fake_tool("ffmpeg-old", "ffmpeg version 5.1.4-0+deb12u1 Copyright");
    config.render.ffprobe = fake_tool("ffprobe-old", "ffprobe version 5.0 Copyright");
    const auto old = prepare(true);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().to_string(), "ffmpeg が古すぎます(5.1.4-0+deb12u1)。6 以上の版が必要です");
    config.render.ffprobe = fake_tool("ffprobe-unreadable", "");
    const std::size_t logged = warnings().size();
    const auto still_old = prepare(true);
    ASSERT_FALSE(still_old);
    EXPECT_EQ(still_old.error().to_string(), "ffmpeg が古すぎます(5.1.4-0+deb12u1)。6 以上の版が必要です");
    EXPECT_EQ(warnings().size(), logged);
}

} // namespace
} // namespace qrn
