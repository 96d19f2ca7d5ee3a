#include "qrn-cli/runlog.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;

constexpr std::int64_t T0 = 1741503902; // 2025-03-09 07:05:02
constexpr const char* HEADER = "== build 2025-03-09 07:05:02(UTC) ==\n";
const Error NOT_REGULAR = Error::from_io(platform::make_error_code(platform::PlatformErrc::not_regular));

TEST(RunLog, HeaderFollowsWhatTheFileEndedWith)
{
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string separator;
    } cases[] = {
        {"new file", std::nullopt, ""},
        {"empty file", "", ""},
        {"ends in LF", "[INFO] a\n", ""},
        {"ends in CR LF", "[INFO] a\r\n", ""},
        {"killed mid-line", "[INFO] unfinished", "\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.before) write_file(dir / "Process.log", *c.before);
        ASSERT_TRUE(RunLog::open_at(dir / "Process.log", "build", T0)) << c.name;
        EXPECT_EQ(read_file(dir / "Process.log"), c.before.value_or("") + c.separator + HEADER) << c.name;
    }
}

TEST(RunLog, LinesReachTheFileAndTheConsoleAsTheyAreWritten)
{
    TempDir dir;
    const auto path = dir / "Process.log";
    auto log = RunLog::open_at(path, "prompts", T0);
    ASSERT_TRUE(log);
    const std::string header = "== prompts 2025-03-09 07:05:02(UTC) ==\n";

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log->info("a");
    // Each line is in the file as soon as the call returns.
    EXPECT_EQ(read_file(path), header + "[INFO] a\n");
    log->warn("b");
    EXPECT_EQ(read_file(path), header + "[INFO] a\n[WARN] b\n");
    log->error("c");
    log->info("two\nlines");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_file(path), header + "[INFO] a\n[WARN] b\n[ERROR] c\n[INFO] two\nlines\n");
    EXPECT_EQ(out, "a\ntwo\nlines\n");
    EXPECT_EQ(err, "[WARN] b\n[ERROR] c\n");
    EXPECT_EQ(log->warnings(), 1u);
    EXPECT_FALSE(log->first_write_error());
    EXPECT_TRUE(log->check_write_error());
}

TEST(RunLog, SecondRunAppendsItsOwnHeader)
{
    TempDir dir;
    const auto path = dir / "Process.log";
    ::testing::internal::CaptureStdout();
    {
        auto first = RunLog::open_at(path, "build", T0);
        first->info("one");
    }
    {
        auto second = RunLog::open_at(path, "render", T0 + 61);
        second->info("two");
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(path), std::string(HEADER) + "[INFO] one\n== render 2025-03-09 07:06:03(UTC) ==\n[INFO] two\n");
}

// A link, a folder, a FIFO or a device is refused at once; opening never
// waits for a FIFO's reader.
TEST(RunLog, OpenFailsOnAFolderAndADevice)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "sub" / "Process.log");
    EXPECT_EQ(RunLog::open_at(dir / "sub" / "Process.log", "build", T0).error(),
              Error(ErrorKind::Io, testing::folder_as_file_text()));
    EXPECT_EQ(RunLog::open_at(testing::DEVICE_PATH, "build", T0).error(), NOT_REGULAR);
}

TEST(RunLog, OpenFailsOnALink)
{
    TempDir dir;
    write_file(dir / "elsewhere.log", "keep\n");
    if (const std::string why = testing::make_link(dir / "elsewhere.log", dir / "Process.log"); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_FALSE(RunLog::open_at(dir / "Process.log", "build", T0));
    EXPECT_EQ(read_file(dir / "elsewhere.log"), "keep\n");
}

TEST(RunLog, OpenFailsOnAFifo)
{
    TempDir dir;
    if (const std::string why = testing::make_fifo(dir / "fifo.log"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(RunLog::open_at(dir / "fifo.log", "build", T0).error(), NOT_REGULAR);
}

} // namespace
} // namespace qrn
