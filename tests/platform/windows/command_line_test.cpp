#include "platform/windows/command_line.hpp"

#include <gtest/gtest.h>

namespace qrn::platform::windows {
namespace {

TEST(CommandLine, EachArgumentIsWrittenSoTheRuntimeReadsItBack)
{
    struct Row {
        std::wstring argument;
        std::wstring written;
    };
    const Row rows[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"a\\b c", L"\"a\\b c\""},
        {L"台本 フォルダ", L"\"台本 フォルダ\""},
        {L"-protocol_whitelist", L"-protocol_whitelist"},
    };
    for (const auto& row : rows) EXPECT_EQ(quote_argument(row.argument), row.written);
}

TEST(CommandLine, TheProgramIsQuotedAndTheArgumentsFollowOneSpaceApart)
{
    EXPECT_EQ(command_line(L"C:\\Program Files\\ffmpeg.exe", {L"-i", L"a b.png", L""}),
              L"\"C:\\Program Files\\ffmpeg.exe\" -i \"a b.png\" \"\"");
    EXPECT_EQ(command_line(L"run.exe", {}), L"\"run.exe\"");
}

} // namespace
} // namespace qrn::platform::windows
