#include "platform/console.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;

// Standard output and error led to the handle for the call, and back.
void write_through(DWORD which, HANDLE to, std::string_view text)
{
    const HANDLE before = ::GetStdHandle(which);
    ::SetStdHandle(which, to);
    if (which == STD_OUTPUT_HANDLE) write_stdout(text);
    else write_stderr(text);
    ::SetStdHandle(which, before);
}

// Redirected, the text goes out as its UTF-8 bytes: no code page, and a line
// feed stays a line feed.
TEST(WindowsConsole, AFileGetsTheUtf8BytesWithLineFeeds)
{
    TempDir dir;
    const std::string text = "[WARN] 台本の 3 行目: 役がありません\n次の行\n";
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const auto path = dir / (which == STD_OUTPUT_HANDLE ? "out.txt" : "err.txt");
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        write_through(which, file, text);
        ::CloseHandle(file);
        EXPECT_EQ(read_file(path), text);
    }
}

TEST(WindowsConsole, APipeGetsTheUtf8BytesAndAGoneReaderIsIgnored)
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
    write_through(STD_OUTPUT_HANDLE, write_end, "待ち受けを始めました\n");
    char buffer[256];
    DWORD n = 0;
    ASSERT_TRUE(::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "待ち受けを始めました\n");
    ::CloseHandle(read_end);
    write_through(STD_OUTPUT_HANDLE, write_end, "誰も読まない\n");
    ::CloseHandle(write_end);
}

} // namespace
} // namespace qrn::platform
