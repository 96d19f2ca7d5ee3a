#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "../../support/special_entries.hpp"
#include "../../support/temp_dir.hpp"
#include "job_support.hpp"
#include "platform/path_text.hpp"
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

TEST(WindowsBrowser, TheShellGetsStartWithAnEmptyTitleAndTheEscapedAddress)
{
    const std::wstring cmd = L"C:\\Windows\\system32\\cmd.exe";
    struct Row {
        std::wstring target;
        std::optional<std::wstring> line;
    };
    const std::wstring head = L"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" ";
    const Row rows[] = {
        {L"file:///C:/Users/taro/AppData/Local/Temp/bubbles-8123-0123456789abcdef.html",
         head + L"file:///C:/Users/taro/AppData/Local/Temp/bubbles-8123-0123456789abcdef.html"},
        // After every "%" a caret, so that no variable's name can start there.
        {L"file:///C:/Users/a%23b/%E5%A4%AA/100%2541/x.html",
         head + L"file:///C:/Users/a%^23b/%^E5%^A4%^AA/100%^2541/x.html"},
        {L"file:///C:/A-z_0.9~/太郎/x.html", head + L"file:///C:/A-z_0.9~/太郎/x.html"},
        // Anything else an escaped address does not hold: refused.
        {L"file:///C:/Program Files/x.html", std::nullopt},
        {L"file:///C:/a#b/x.html", std::nullopt},
        {L"file:///C:/A&B/x.html", std::nullopt},
        {L"file:///C:/^p|q<r>(x).html", std::nullopt},
        {L"file:///C:/%PATH%/x.html", std::nullopt},
        {L"file:///C:/a%2", std::nullopt},
        {L"file:///C:/a%", std::nullopt},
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

TEST(WindowsBrowser, FileAddressesOfDrivesAndSharesAreEscaped)
{
    EXPECT_EQ(file_url(L"C:\\Users\\太郎\\page.html"), "file:///C:/Users/太郎/page.html");
    EXPECT_EQ(file_url(L"C:\\Users\\a#b\\100%41 x\\page.html"), "file:///C:/Users/a%23b/100%2541%20x/page.html");
    EXPECT_EQ(file_url(L"\\\\server\\share\\a b\\page.html"), "file://server/share/a%20b/page.html");
}

// The whole way from a file's path to the file that the shell opens: its
// address, escaped, through cmd and start. The file is a batch file in a
// folder whose name holds what an address would otherwise read as a
// fragment, an escape or the end of the address, and characters beyond
// ASCII; it leaves a mark beside that folder.
class ShellOpening : public ::testing::Test {
protected:
    ShellOpening()
    {
        std::filesystem::create_directory(folder);
        qrn::testing::write_file(folder / "open.bat", "@type nul > \"" + path_utf8_bytes(mark) + "\"\r\n");
    }

    std::string address() const { return file_url(folder / "open.bat"); }

    bool opens() const
    {
        const std::wstring cmd = system_cmd();
        auto line = windows::browser_command_line(cmd, utf8_to_path(address()).native());
        if (!line || !windows::run_opener(cmd, std::move(*line), 30s)) return false;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        return std::filesystem::exists(mark);
    }

    qrn::testing::TempDir dir;
    std::filesystem::path folder = dir / "a#b %41 日本";
    // Named in the batch file, which cmd reads in the console's code page.
    std::filesystem::path mark = dir / "opened";
};

TEST_F(ShellOpening, TheShellOpensTheFileOfAnOddlyNamedFolder) { EXPECT_TRUE(opens()); }

// Whatever lies between two escapes of the address is never taken for the
// name of a variable, set or not.
TEST_F(ShellOpening, NothingBetweenTwoEscapesIsTakenForAVariable)
{
    if (qrn::testing::under_wine()) GTEST_SKIP() << "Wine's cmd drops a caret before it looks for variables";
    std::vector<std::unique_ptr<qrn::testing::ScopedVariable>> planted;
    const std::string text = address();
    for (auto at = text.find('%'); at != std::string::npos;) {
        const auto next = text.find('%', at + 1);
        if (next == std::string::npos) break;
        planted.push_back(std::make_unique<qrn::testing::ScopedVariable>(
            utf8_to_path(text.substr(at + 1, next - at - 1)).native(), std::filesystem::path(L"planted")));
        at = next;
    }
    ASSERT_FALSE(planted.empty());
    EXPECT_TRUE(opens());
}

} // namespace
} // namespace qrn::platform
