#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/read_file.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;
namespace fs = std::filesystem;

const std::error_code SHARING_VIOLATION = windows::error_of(ERROR_SHARING_VIOLATION);

HANDLE open_other(const fs::path& path, DWORD access, DWORD sharing)
{
    return ::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// While the editor holds a media file, others may read it but neither
// write, rename nor delete it.
TEST(WindowsFile, AReadersOnlyFileMayOnlyBeReadByOthers)
{
    TempDir dir;
    write_file(dir / "素材.mp4", "movie");
    auto file = File::open_read_regular_readers_only(dir / "素材.mp4");
    ASSERT_TRUE(file);

    const HANDLE reader = open_other(dir / "素材.mp4", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    ::CloseHandle(reader);
    const HANDLE writer = open_other(dir / "素材.mp4", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::DeleteFileW((dir / "素材.mp4").c_str()));
    EXPECT_FALSE(::MoveFileExW((dir / "素材.mp4").c_str(), (dir / "moved.mp4").c_str(), 0));
    EXPECT_EQ(file->read_all().value(), "movie");

    ASSERT_TRUE(file->close());
    EXPECT_TRUE(::DeleteFileW((dir / "素材.mp4").c_str()));
}

// A file that another program writes cannot be held for readers only, and
// one held without any sharing cannot be opened by any reader: both are the
// system's sharing violation.
TEST(WindowsFile, OpensRefusedBySharingAreTheSystemsError)
{
    TempDir dir;
    write_file(dir / "書き中.wav", "RIFF");
    const HANDLE writer = open_other(dir / "書き中.wav", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(File::open_read_regular_readers_only(dir / "書き中.wav").error(), SHARING_VIOLATION);
    EXPECT_TRUE(File::open_read_regular(dir / "書き中.wav"));
    ::CloseHandle(writer);

    const HANDLE alone = open_other(dir / "書き中.wav", GENERIC_READ, 0);
    ASSERT_NE(alone, INVALID_HANDLE_VALUE);
    EXPECT_EQ(File::open_read_regular(dir / "書き中.wav").error(), SHARING_VIOLATION);
    EXPECT_EQ(File::open_read_regular_readers_only(dir / "書き中.wav").error(), SHARING_VIOLATION);
    EXPECT_EQ(File::open_append_no_link(dir / "書き中.wav").error(), SHARING_VIOLATION);
    ::CloseHandle(alone);
}

// Threads share one open file, each reading at its own offsets.
TEST(WindowsFile, PositionalReadsOfSeveralThreadsOnOneHandle)
{
    TempDir dir;
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    write_file(dir / "full_dialogue.wav", bytes);
    auto file = File::open_read_regular_readers_only(dir / "full_dialogue.wav");
    ASSERT_TRUE(file);
    std::vector<std::future<bool>> readers;
    for (std::size_t t = 0; t < 4; ++t) {
        readers.push_back(std::async(std::launch::async, [&, t] {
            char buffer[4096];
            for (std::uint64_t at = t * 4096; at < bytes.size(); at += 4 * 4096) {
                std::size_t got = 0;
                while (got < sizeof buffer) {
                    auto n = file->read_at(buffer + got, sizeof buffer - got, at + got);
                    if (!n || *n == 0) return false;
                    got += *n;
                }
                if (std::string_view(buffer, got) != std::string_view(bytes).substr(at, got)) return false;
            }
            return true;
        }));
    }
    for (auto& reader : readers) EXPECT_TRUE(reader.get());
}

// Readers take files only: the null device, a pipe and a folder are
// refused, and the pipe is never waited on.
TEST(WindowsFile, ReadersRefuseDevicesPipesAndFolders)
{
    TempDir dir;
    fs::create_directory(dir / "フォルダ");
    const std::wstring pipe_name = L"\\\\.\\pipe\\qrn-test-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::wstring& device : {std::wstring(L"NUL"), std::wstring(L"\\\\.\\NUL"), pipe_name})
        EXPECT_EQ(File::open_read_regular(device).error(), PlatformErrc::not_regular) << path_utf8_bytes(device);
    ::CloseHandle(pipe);
    EXPECT_EQ(os_error_text(File::open_read_regular(dir / "フォルダ").error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(os_error_text(File::open_read_regular_readers_only(dir / "フォルダ").error()),
              qrn::testing::folder_as_file_text());
}

// The system resolves a path to where it really is: the verbatim prefix
// first, then the drive and every name in the letters it stores.
TEST(WindowsFile, RealPathIsTheFinalPathWithItsStoredLetters)
{
    TempDir dir;
    fs::create_directories(dir / "台本フォルダ" / "Work");
    const auto real = real_path(dir / "台本フォルダ" / "." / "WORK");
    ASSERT_TRUE(real);
    const std::string text = path_utf8_bytes(*real);
    EXPECT_TRUE(text.starts_with("\\\\?\\")) << text;
    EXPECT_TRUE(text.ends_with("\\台本フォルダ\\Work")) << text;
    EXPECT_EQ(text[5], ':') << text;
    // The same place as the one asked for.
    EXPECT_TRUE(fs::equivalent(fs::path(real->native().substr(4)), dir / "台本フォルダ" / "Work"));
}

} // namespace
} // namespace qrn::platform
