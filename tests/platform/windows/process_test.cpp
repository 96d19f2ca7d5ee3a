#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <io.h>

#include "../support/temp_dir.hpp"
#include "platform/path_text.hpp"
#include "scoped_env.hpp"
#include "test_child.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::exited;
using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
namespace fs = std::filesystem;

// A bare name is found along PATH with the extensions of PATHEXT, and the
// child is started by the path found, in a folder whose name is Japanese.
TEST(WindowsProcess, ABareNameIsFoundAlongPathWithPathext)
{
    TempDir dir;
    fs::create_directory(dir / "道具");
    fs::copy_file(qrn::testing::test_child_path(), dir / "道具" / "kid.exe");
    ScopedEnv path("PATH", "C:\\nowhere;" + path_utf8_bytes(dir / "道具"));
    ScopedEnv pathext("PATHEXT", ".COM;.EXE");
    const auto run = qrn::testing::run_ok({"kid", {"exit", "5"}, std::nullopt});
    EXPECT_EQ(run.status, exited(5));
}

// cmd.exe reads the arguments of a batch file by rules of its own, so a
// file name could run a command: such a program is refused, by path or
// found along PATH.
TEST(WindowsProcess, ABatchFileIsRefused)
{
    TempDir dir;
    qrn::testing::write_file(dir / "tool.bat", "@echo off\r\necho %1\r\n");
    qrn::testing::write_file(dir / "tool.cmd", "@echo off\r\necho %1\r\n");
    const std::error_code bad_format = os_error(193); // ERROR_BAD_EXE_FORMAT
    EXPECT_EQ(run_captured({path_utf8_bytes(dir / "tool.bat"), {"&whoami"}, std::nullopt}).error(), bad_format);
    EXPECT_EQ(run_captured({path_utf8_bytes(dir / "tool.CMD"), {"&whoami"}, std::nullopt}).error(), bad_format);
    EXPECT_EQ(run_captured({path_utf8_bytes(dir / "tool.bat. ."), {"&whoami"}, std::nullopt}).error(), bad_format);
    ScopedEnv path("PATH", path_utf8_bytes(dir.path()));
    ScopedEnv pathext("PATHEXT", ".BAT;.CMD");
    EXPECT_EQ(run_captured({"tool", {"&whoami"}, std::nullopt}).error(), bad_format);
}

// The C runtime's pipes are inheritable, as any code may make its handles;
// a child is given its three streams and nothing else. Were it given the
// writing end here, the read would wait for as long as the child runs.
TEST(WindowsProcess, AChildInheritsNoOtherHandleOfTheTool)
{
    int ends[2];
    ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
    std::atomic<bool> started = false;
    std::stop_source stop;
    std::thread runner([&] {
        CaptureOptions options;
        options.cancel = stop.get_token();
        options.progress = [&started](std::string_view) { return started = true; };
        (void)run_captured(qrn::testing::test_child({"line", "started", "sleep", "600000"}), options);
    });
    const auto wait_for = [](const std::atomic<bool>& flag) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return flag.load();
    };
    EXPECT_TRUE(wait_for(started));
    ::_close(ends[1]);
    std::atomic<bool> read_ended = false;
    std::thread reader([&] {
        char byte = 0;
        (void)::_read(ends[0], &byte, 1);
        read_ended = true;
    });
    EXPECT_TRUE(wait_for(read_ended)) << "the pipe stayed open while the child ran";
    stop.request_stop();
    runner.join();
    reader.join();
    ::_close(ends[0]);
}

} // namespace
} // namespace qrn::platform
