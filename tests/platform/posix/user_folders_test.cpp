#include "platform/user_folders.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "../support/temp_dir.hpp"
#include "platform/environment.hpp"
#include "platform/io_result.hpp"
#include "scoped_env.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::ScopedEnv;
using qrn::testing::TempDir;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

fs::path private_folder(const fs::path& path)
{
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(Environment, UnsetIsToldFromEmpty)
{
    ScopedEnv unset("QRN_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), std::nullopt);
    {
        ScopedEnv empty("QRN_TEST_VARIABLE", "");
        EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), "");
    }
    ScopedEnv value("QRN_TEST_VARIABLE", "値 with spaces");
    EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE"), "値 with spaces");
    EXPECT_EQ(environment_variable(""), std::nullopt);
    EXPECT_EQ(environment_variable("QRN_TEST_VARIABLE=x"), std::nullopt);
}

TEST(UserFolders, HomeIsTakenFromHomeOnlyWhenAbsolute)
{
    {
        ScopedEnv home("HOME", "/some/home");
        EXPECT_EQ(home_folder().value(), "/some/home");
    }
    // Otherwise the user database answers, always with an absolute folder.
    for (const auto& value : {std::optional<std::string>{}, std::optional<std::string>{""},
                              std::optional<std::string>{"relative/home"}}) {
        ScopedEnv home("HOME", value);
        auto folder = home_folder();
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->is_absolute()) << *folder;
    }
}

// The runtime folder with HOME in a temporary folder, so the fallback lands
// there.
class RuntimeFolder : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
    fs::path fallback() const { return dir.path() / ".cache" / "quorvane-runtime"; }
};

TEST_F(RuntimeFolder, XdgRuntimeDirIsUsedWhenItIsAPrivateFolderOfTheUser)
{
    const fs::path runtime = private_folder(dir / "runtime");
    ScopedEnv variable("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(runtime_folder().value(), runtime);
    EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(RuntimeFolder, AnUnusableXdgRuntimeDirFallsBackToAPrivateFolderUnderTheCache)
{
    private_folder(dir / "runtime");
    fs::create_directory_symlink(dir / "runtime", dir / "runtime-link");
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    qrn::testing::write_file(dir / "file", "");
    const std::optional<std::string> values[] = {
        std::nullopt,                      // unset
        "",                                // empty
        "runtime",                         // relative: never the current folder
        (dir / "missing").string(),        // absent
        (dir / "file").string(),           // not a folder
        (dir / "runtime-link").string(),   // a link
        (dir / "open").string(),           // others may write in it
        "/tmp",                            // the shared temporary folder
    };
    for (const auto& value : values) {
        ScopedEnv variable("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(runtime_folder().value(), fallback()) << value.value_or("(unset)");
        EXPECT_EQ(mode_of(fallback()), 0700u);
    }
}

TEST_F(RuntimeFolder, AFolderOfAnotherUserIsNotTheRuntimeFolder)
{
    // Root makes a folder of another user; anyone else finds one in "/".
    fs::path foreign = "/";
    if (::geteuid() == 0) {
        foreign = private_folder(dir / "foreign");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    ScopedEnv variable("XDG_RUNTIME_DIR", foreign.string());
    EXPECT_EQ(runtime_folder().value(), fallback());
}

TEST_F(RuntimeFolder, TheFallbackFollowsXdgCacheHomeWhenAbsolute)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    {
        ScopedEnv variable("XDG_CACHE_HOME", (dir / "cache").string());
        EXPECT_EQ(runtime_folder().value(), dir / "cache" / "quorvane-runtime");
    }
    ScopedEnv variable("XDG_CACHE_HOME", "cache");
    EXPECT_EQ(runtime_folder().value(), fallback());
}

TEST_F(RuntimeFolder, AnExistingFallbackIsNarrowedToTheOwner)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    fs::create_directories(fallback());
    fs::permissions(fallback(), fs::perms::all);
    EXPECT_EQ(runtime_folder().value(), fallback());
    EXPECT_EQ(mode_of(fallback()), 0700u);
}

// Someone who planted a link in place of the folder gets nothing through it.
TEST_F(RuntimeFolder, ALinkInPlaceOfTheFallbackIsRefused)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    fs::create_directories(dir / ".cache");
    fs::create_directory(dir / "elsewhere");
    fs::permissions(dir / "elsewhere", fs::perms::all);
    fs::create_directory_symlink(dir / "elsewhere", fallback());
    EXPECT_EQ(runtime_folder().error(), make_error_code(PlatformErrc::is_link));
    EXPECT_EQ(mode_of(dir / "elsewhere"), 0777u);

    fs::remove(fallback());
    fs::create_symlink(dir / "missing", fallback());
    EXPECT_EQ(runtime_folder().error(), make_error_code(PlatformErrc::is_link));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(RuntimeFolder, AFallbackOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    fs::create_directories(fallback());
    ASSERT_EQ(::chown(fallback().c_str(), 65534, 65534), 0);
    EXPECT_EQ(runtime_folder().error(), make_error_code(PlatformErrc::not_owned));
}

} // namespace
} // namespace qrn::platform
