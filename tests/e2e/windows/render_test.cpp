// `quorvane.exe render` of the example, as scripts/demo.sh makes it ready
// (materials drawn by ffmpeg, a cut left without one), with ffmpeg and
// ffprobe for Windows: the video checked by an ffprobe run of the test's own.
// The script is named relative to the working folder, or as a share path
// (\\server\share\...), where the tools run with paths from that share.

#include <gtest/gtest.h>

#include "demo_project.hpp"
#include "demo_render.hpp"
#include "share_folder.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

class WindowsRender : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const std::string missing = windows_render_tools_missing();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_EQ(prepare_demo(folder), "");
        const ProgramRun built = quorvane({"build", "台本.txt", "--config", "quorvane.toml"}, folder);
        ASSERT_EQ(built.exit_code, 0u) << built.err;
    }

    // The script as the run names it.
    std::string script() const
    {
        return GetParam() ? platform::path_utf8_bytes(share.unc() + L"\\") + "デモ 台本\\台本.txt" : "台本.txt";
    }

    ShareFolder share;
    fs::path folder = share.local() / platform::utf8_to_path("デモ 台本");
};

TEST_P(WindowsRender, TheExampleRendersAVideoThatAnIndependentProbeVerifies)
{
    ASSERT_EQ(prepare_demo_render(folder, folder), "");
    const ProgramRun rendered = quorvane({"render", script(), "--config", "quorvane.toml"}, folder);
    check_demo_render(rendered, folder);
}

INSTANTIATE_TEST_SUITE_P(ScriptPaths, WindowsRender, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Share" : "Relative"; });

} // namespace
} // namespace qrn::testing
