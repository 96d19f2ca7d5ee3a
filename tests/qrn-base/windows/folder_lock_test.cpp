#include "qrn-base/folder_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <windows.h>

#include "../support/temp_dir.hpp"
#include "platform/path_text.hpp"

// The run lock between two processes: this test program runs a second time
// as the holder.
namespace qrn {
namespace {

using namespace std::chrono_literals;
using qrn::testing::TempDir;

constexpr const wchar_t* FOLDER_VARIABLE = L"QRN_TEST_LOCK_FOLDER";
constexpr const char* LOCK_NAME = ".quorvane.lock";

std::string busy_text(const std::filesystem::path& folder)
{
    return "別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): " + platform::path_utf8_bytes(folder);
}

// Run only as the child: takes the lock, says so, and holds it until ended.
TEST(WindowsFolderLockHolder, DISABLED_HoldsTheLock)
{
    wchar_t folder[32768];
    const DWORD length = ::GetEnvironmentVariableW(FOLDER_VARIABLE, folder, 32768);
    ASSERT_GT(length, 0u);
    const std::filesystem::path path(std::wstring(folder, length));
    auto lock = lock_folder(path, LOCK_NAME, busy_text(path));
    ASSERT_TRUE(lock);
    testing::write_file(path / "ready", "ready");
    std::this_thread::sleep_for(120s);
}

// A child running this program as the holder; ended when the value goes.
class Holder {
public:
    explicit Holder(const std::filesystem::path& folder)
    {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) +
                            L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowsFolderLockHolder.DISABLED_HoldsTheLock";
        ::SetEnvironmentVariableW(FOLDER_VARIABLE, folder.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                    &startup, &child_);
        ::SetEnvironmentVariableW(FOLDER_VARIABLE, nullptr);
        if (started_) ::CloseHandle(child_.hThread);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { kill(); }

    bool started() const { return started_; }
    void kill()
    {
        if (!started_) return;
        ::TerminateProcess(child_.hProcess, 1);
        ::WaitForSingleObject(child_.hProcess, 30'000);
        ::CloseHandle(child_.hProcess);
        started_ = false;
    }

private:
    PROCESS_INFORMATION child_{};
    bool started_ = false;
};

bool appears_soon(const std::filesystem::path& path)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Another process's lock is refused at once with the busy message, and a
// lock of any byte elsewhere with ERROR_LOCK_VIOLATION; once that process
// is killed, the lock is free at once.
TEST(WindowsFolderLock, AnotherProcessHoldsItUntilItIsKilled)
{
    TempDir dir;
    const auto folder = dir / "台本フォルダ";
    std::filesystem::create_directory(folder);
    Holder holder(folder);
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(appears_soon(folder / "ready"));

    const auto started = std::chrono::steady_clock::now();
    auto refused = lock_folder(folder, LOCK_NAME, busy_text(folder));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Refused);
    EXPECT_EQ(refused.error().to_string(), busy_text(folder));

    const HANDLE other = ::CreateFileW((folder / LOCK_NAME).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED distant{};
    distant.OffsetHigh = 0x100;
    EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &distant));
    EXPECT_EQ(::GetLastError(), 33u);
    ::CloseHandle(other);

    holder.kill();
    EXPECT_TRUE(lock_folder(folder, LOCK_NAME, busy_text(folder)));
    EXPECT_EQ(std::filesystem::file_size(folder / LOCK_NAME), 0u);
}

TEST(WindowsFolderLock, AFolderUnderTheLocksNameIsAnOpenFailure)
{
    TempDir dir;
    std::filesystem::create_directory(dir / LOCK_NAME);
    auto refused = lock_folder(dir.path(), LOCK_NAME, busy_text(dir.path()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().to_string().starts_with("ロックファイルを開けません: " +
                                                        platform::path_utf8_bytes(dir / LOCK_NAME) + ": "))
        << refused.error().to_string();
}

} // namespace
} // namespace qrn
