#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include "platform/windows/browser_command.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;

std::wstring system_cmd()
{
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\cmd.exe";
}

TEST(WindowsBrowser, TheShellGetsStartWithAnEmptyTitleAndTheQuotedAddress)
{
    const std::wstring cmd = L"C:\\Windows\\system32\\cmd.exe";
    struct Row {
        std::wstring target;
        std::optional<std::wstring> line;
    };
    const std::wstring head = L"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" ";
    const Row rows[] = {
        {L"file:///C:/Users/太郎/AppData/Local/Temp/bubbles-8123-0123456789abcdef.html",
         head + L"\"file:///C:/Users/太郎/AppData/Local/Temp/bubbles-8123-0123456789abcdef.html\""},
        // What cmd reads as its own outside quotes is text between them.
        {L"file:///C:/A&B (x)/^p|q<r>.html", head + L"\"file:///C:/A&B (x)/^p|q<r>.html\""},
        {L"file:///C:/Program Files/x.html", head + L"\"file:///C:/Program Files/x.html\""},
        // Expanded or ending the quotes even there: refused.
        {L"file:///C:/%PATH%/x.html", std::nullopt},
        {L"file:///C:/a!b!/x.html", std::nullopt},
        {L"file:///C:/a\"b/x.html", std::nullopt},
        {L"file:///C:/a\nb/x.html", std::nullopt},
        // Options of start.
        {L"/wait", std::nullopt},
        {L"-x", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(windows::browser_command_line(cmd, row.target), row.line);
}

TEST(WindowsBrowser, AnAddressCmdWouldReadIsRefusedUnstarted)
{
    auto refused = open_in_browser("file:///C:/%TEMP%/page.html", 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, BrowserFailure::Kind::not_started);
    EXPECT_EQ(refused.error().error, std::errc::invalid_argument);
}

// The shell's exit code is the failure, in decimal, or in hexadecimal when
// its top bit is set.
TEST(WindowsBrowser, TheShellsExitCodeIsTheFailure)
{
    const std::wstring cmd = system_cmd();
    EXPECT_TRUE(windows::run_opener(cmd, L"\"" + cmd + L"\" /C exit 0", 30s));
    auto failed = windows::run_opener(cmd, L"\"" + cmd + L"\" /C exit 4", 30s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, BrowserFailure::Kind::failed);
    EXPECT_EQ(browser_failure_text(failed.error()), "exit code: 4");
    auto crashed = windows::run_opener(cmd, L"\"" + cmd + L"\" /C exit -1073741819", 30s);
    ASSERT_FALSE(crashed);
    EXPECT_EQ(browser_failure_text(crashed.error()), "exit code: 0xc0000005");

    auto missing = windows::run_opener(L"C:\\no\\such\\program.exe", L"program", 30s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, BrowserFailure::Kind::not_started);
    EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
}

TEST(WindowsBrowser, FileAddressesOfDrivesAndShares)
{
    EXPECT_EQ(file_url(L"C:\\Users\\太郎\\page.html"), "file:///C:/Users/太郎/page.html");
    EXPECT_EQ(file_url(L"\\\\server\\share\\page.html"), "file://server/share/page.html");
}

} // namespace
} // namespace qrn::platform
