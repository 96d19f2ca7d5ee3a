#include "platform/user_folders.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::TempDir;
namespace fs = std::filesystem;

// TMP set for one test and put back afterwards.
class ScopedTmp {
public:
    explicit ScopedTmp(const fs::path& value)
    {
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(L"TMP", old, 32768);
        if (length > 0 && length < 32768) old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(L"TMP", value.c_str());
    }
    ScopedTmp(const ScopedTmp&) = delete;
    ScopedTmp& operator=(const ScopedTmp&) = delete;
    ~ScopedTmp() { ::SetEnvironmentVariableW(L"TMP", old_ ? old_->c_str() : nullptr); }

private:
    std::optional<std::wstring> old_;
};

TEST(WindowsUserFolders, HomeIsTheProfileFolder)
{
    const auto home = home_folder();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->is_absolute());
    EXPECT_TRUE(fs::is_directory(*home));
    wchar_t profile[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", profile, 32768);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(real_path(*home), real_path(std::wstring(profile, length)));
}

// The engines' locks and the editor's page lie in the user's temporary
// folder, as the system names it; a missing one is made.
TEST(WindowsUserFolders, RuntimeIsTheUsersTemporaryFolder)
{
    const auto runtime = runtime_folder();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(fs::is_directory(*runtime));
    EXPECT_EQ(real_path(*runtime), real_path(fs::temp_directory_path()));

    TempDir dir;
    ScopedTmp tmp(dir / "一時" / "深い");
    const auto made = runtime_folder();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / "一時" / "深い");
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_FALSE(path_utf8_bytes(*made).ends_with("\\"));
}

} // namespace
} // namespace qrn::platform
