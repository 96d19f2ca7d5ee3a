#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "child_support.hpp"
#include "scoped_env.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
using qrn::testing::write_script;

constexpr const char* URL = "http://127.0.0.1:8123/?token=ab&x=1 2";

// An opener of our own on PATH stands in for the desktop's.
class Browser : public ::testing::Test {
protected:
    void opener(const std::string& body)
    {
        write_script(dir / "xdg-open", "PATH=/usr/bin:/bin\n"
                                       "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                       "echo \"$#|$1|\" $streams > \"$QRN_TEST_REPORT\"\n" +
                                           body);
    }
    std::string report() const { return qrn::testing::read_file(dir / "report"); }

    TempDir dir;
    ScopedEnv path{"PATH", dir.path().string()};
    ScopedEnv report_path{"QRN_TEST_REPORT", (dir / "report").string()};
};

TEST_F(Browser, TheOpenerGetsTheAddressAsOneArgumentAndNoStreams)
{
    opener("exit 0");
    EXPECT_TRUE(open_in_browser(URL, 5s));
    EXPECT_EQ(report(), std::string("1|") + URL + "| /dev/null /dev/null /dev/null\n");
}

TEST_F(Browser, FailuresAreToldApart)
{
    opener("exit 4");
    auto failed = open_in_browser(URL, 5s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, BrowserFailure::Kind::failed);
    EXPECT_EQ(browser_failure_text(failed.error()), "exit code: 4");

    opener("kill -TERM $$");
    EXPECT_EQ(browser_failure_text(open_in_browser(URL, 5s).error()), "signal: 15 (SIGTERM)");

    std::filesystem::remove(dir / "xdg-open");
    auto missing = open_in_browser(URL, 5s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, BrowserFailure::Kind::not_started);
    EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(browser_failure_text(missing.error()), "No such file or directory (os error 2)");
}

// An opener that does not come back is reported, and left alone: it may be
// the browser itself.
TEST_F(Browser, AnOpenerThatDoesNotEndInTimeIsReportedAndLeftRunning)
{
    opener("echo $$ > \"$QRN_TEST_REPORT.pid\"; exec sleep 30");
    const auto started = std::chrono::steady_clock::now();
    auto slow = open_in_browser(URL, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, BrowserFailure::Kind::timed_out);
    EXPECT_EQ(browser_failure_text(slow.error()), "xdg-open が時間内に終わりませんでした");
    const long pid = std::stol(qrn::testing::wait_for_content(dir / "report.pid"));
    EXPECT_TRUE(qrn::testing::is_running(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(Browser, AnAddressThatLooksLikeAnOptionIsRefused)
{
    opener("exit 0");
    auto refused = open_in_browser("--help", 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, std::errc::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(dir / "report"));
}

TEST(BrowserAddress, AFilesAddressIsEscaped)
{
    EXPECT_EQ(file_url("/run/user/1000/bubbles-8123-0123456789abcdef.html"),
              "file:///run/user/1000/bubbles-8123-0123456789abcdef.html");
    EXPECT_EQ(file_url("/home/a#b/100%41 x/日本/page.html"),
              "file:///home/a%23b/100%2541%20x/%E6%97%A5%E6%9C%AC/page.html");
    // No drive and no server here: a colon, a backslash and a doubled slash are the path's own.
    EXPECT_EQ(file_url("/c:/a\\b/page.html"), "file:///c%3A/a%5Cb/page.html");
    EXPECT_EQ(file_url("//tmp/page.html"), "file:////tmp/page.html");
}

} // namespace
} // namespace qrn::platform
