#include "qrn-cli/runlog.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

#include "../../support/temp_dir.hpp"
#include "platform/read_file.hpp"

namespace qrn {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;

constexpr const char* HEADER = "== build 2025-03-09 07:05:02(UTC) ==\n";
constexpr std::int64_t T0 = 1741503902; // 2025-03-09 07:05:02

// While it lives, files cannot grow past `bytes`: a write there fails with
// EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// A log that cannot grow past its header: every later write fails, the run
// goes on, and only the first failure is kept.
TEST(RunLog, FailedWritesAreKeptOnceAndNeverStopTheRun)
{
    TempDir dir;
    const FileSizeLimit limit(std::strlen(HEADER));
    auto log = RunLog::open_at(dir / "Process.log", "build", T0);
    ASSERT_TRUE(log);
    EXPECT_FALSE(log->first_write_error());

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log->info("still shown");
    log->warn("counted");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "still shown\n");
    EXPECT_EQ(err, "[WARN] counted\n");
    EXPECT_EQ(log->warnings(), 1u);
    ASSERT_TRUE(log->first_write_error());
    EXPECT_EQ(*log->first_write_error(), std::errc::file_too_large);

    const std::string expected = "Process.log に書き込めません: " + os_error_text(std::make_error_code(std::errc::file_too_large));
    ASSERT_FALSE(log->check_write_error());
    EXPECT_EQ(log->check_write_error().error().to_string(), expected);
    EXPECT_EQ(log->check_write_error().error().to_string(), expected);
    EXPECT_EQ(read_file(dir / "Process.log"), HEADER);
}

} // namespace
} // namespace qrn
