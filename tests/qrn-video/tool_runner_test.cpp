#include "qrn-video/tool_runner.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

namespace fs = std::filesystem;

TEST(StderrTail, LinesAsTheyEnd)
{
    struct Case { std::string err; std::string tail; };
    const Case cases[] = {
        {"", ""},
        {"one", "one"},
        {"one\r\ntwo\r\n", "one\ntwo"},
        {"one\n\ntwo\n", "one\n\ntwo"},
        {"a\rb\n", "a\rb"},
        {"bad \xff byte\n", "bad \xef\xbf\xbd byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(stderr_tail(c.err), c.tail) << c.err;
}

TEST(ResolveToolPath, SettingsAndDefaults)
{
#ifdef _WIN32
    const fs::path base = "C:\\base\\dir";
    const std::vector<std::pair<std::string, std::string>> paths{
        {"tools/ffmpeg", "C:\\base\\dir\\tools\\ffmpeg"},
        {"..\\bin\\.\\ffmpeg.exe", "C:\\base\\bin\\ffmpeg.exe"},
        {"D:/x/ffmpeg.exe", "D:\\x\\ffmpeg.exe"},
        {"a\\ffmpeg", "C:\\base\\dir\\a\\ffmpeg"},
        {"道具/ff mpeg.exe", "C:\\base\\dir\\道具\\ff mpeg.exe"},
    };
#else
    const fs::path base = "/base/dir";
    const std::vector<std::pair<std::string, std::string>> paths{
        {"tools/ffmpeg", "/base/dir/tools/ffmpeg"},
        {"../bin/./ffmpeg", "/base/bin/ffmpeg"},
        {"/opt/x/ffmpeg", "/opt/x/ffmpeg"},
        {"a\\ffmpeg", "/base/dir/a\\ffmpeg"},
        {"道具/ff mpeg", "/base/dir/道具/ff mpeg"},
    };
#endif
    EXPECT_EQ(resolve_tool_path(std::nullopt, "ffmpeg", base), "ffmpeg");
    EXPECT_EQ(resolve_tool_path(std::string(), "ffmpeg", base), "ffmpeg");
    EXPECT_EQ(resolve_tool_path(std::string("ffprobe-6"), "ffprobe", base), "ffprobe-6");
    for (const auto& [setting, resolved] : paths) EXPECT_EQ(resolve_tool_path(setting, "ffmpeg", base), resolved) << setting;
}

} // namespace
} // namespace qrn
