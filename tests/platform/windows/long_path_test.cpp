// Paths longer than MAX_PATH on every call of the layer: a script folder
// deep in a synchronised folder or under a long user name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "../support/long_folder.hpp"
#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"
#include "platform/exclusive_open.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system.hpp"
#include "test_child.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::LongFolder;
using qrn::testing::TempDir;
namespace fs = std::filesystem;

std::string text(const std::wstring& wide) { return path_utf8_bytes(wide); }

windows::FileIdentity identity(const fs::path& path)
{
    const windows::UniqueHandle handle(windows::open_for_attributes(path, true));
    EXPECT_TRUE(handle) << path_utf8_bytes(path);
    return handle ? windows::identity_of(handle.get()).value_or(windows::FileIdentity{}) : windows::FileIdentity{};
}

// A long path gets the verbatim form, made absolute and with "/", "." and
// ".." resolved first as the system would: the verbatim form takes every
// character as written. Short paths reach the system as they are.
TEST(WindowsLongPath, TheSystemGetsLongPathsInTheVerbatimForm)
{
    const std::wstring names = L"\\" + std::wstring(120, L'あ') + L"\\" + std::wstring(120, L'い') + L"\\x.txt";
    const std::wstring cwd = current_directory().value().native();
    const std::wstring relative(300, L'う');
    const struct {
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        {L"C:\\short\\path.txt", L"C:\\short\\path.txt"},
        {L"C:/short/./../path.txt", L"C:/short/./../path.txt"},
        {L"short\\path.txt", L"short\\path.txt"},
        {L"C:" + names, L"\\\\?\\C:" + names},
        {L"C:/skipped/../" + names.substr(1) + L"/./", L"\\\\?\\C:" + names + L"\\"},
        {L"\\\\server\\share" + names, L"\\\\?\\UNC\\server\\share" + names},
        {L"\\\\?\\C:" + names, L"\\\\?\\C:" + names},
        {L"\\\\?\\UNC\\server\\share" + names, L"\\\\?\\UNC\\server\\share" + names},
        {relative, L"\\\\?\\" + (cwd.ends_with(L'\\') ? cwd : cwd + L"\\") + relative},
    };
    for (const auto& c : cases) EXPECT_EQ(text(windows::system_path(c.path)), text(c.expected)) << text(c.path);
}

// Files and folders deeper than MAX_PATH are made, written, read, listed,
// renamed and removed by the layer's own calls.
TEST(WindowsLongPath, FilesAndFoldersBeyondMaxPath)
{
    TempDir root;
    LongFolder deep(root.path());
    ASSERT_TRUE(deep.made());
    ASSERT_GT(deep.path().native().size(), 300u);
    ASSERT_TRUE(create_folders(deep / "work" / "render"));
    EXPECT_EQ(entry_kind(deep / "work").value(), EntryKind::folder);

    auto written = File::create_exclusive(deep / "台本.txt");
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_TRUE(written->write_all("@scene 夜\n"));
    ASSERT_TRUE(written->close());
    EXPECT_EQ(File::open_read_regular(deep / "台本.txt", false).value().read_all().value(), "@scene 夜\n");
    EXPECT_EQ(File::open_read_no_link(deep / "台本.txt").value().read_all().value(), "@scene 夜\n");
    EXPECT_TRUE(platform::is_regular_file(deep / "台本.txt"));
    EXPECT_FALSE(is_link(deep / "台本.txt"));
    EXPECT_TRUE(try_exclusive_open(deep / "work" / "start.lock").value());

    ASSERT_TRUE(rename_no_replace(deep / "台本.txt", deep / "台本.bak"));
    ASSERT_TRUE(File::create_truncate_no_link(deep / "台本.txt").value().write_all("新"));
    ASSERT_TRUE(rename_replacing(deep / "台本.txt", deep / "台本.bak"));
    {
        auto folder = Folder::open(deep.path(), false);
        ASSERT_TRUE(folder) << folder.error().message();
        auto listed = folder->list();
        ASSERT_TRUE(listed);
        std::vector<std::string> names;
        for (const auto& name : listed->names) names.push_back(path_utf8_bytes(name));
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"work", "台本.bak"}));
        EXPECT_EQ(folder->entry_kind(utf8_to_path("台本.bak")).value(), EntryKind::file);
        EXPECT_TRUE(folder->remove_file(utf8_to_path("台本.bak")));
    }
    EXPECT_TRUE(remove_empty_folder(deep / "work" / "render"));

    EXPECT_TRUE(remove_tree(deep.path()));
    EXPECT_FALSE(entry_exists(deep.path()));
}

// The real location of a path longer than MAX_PATH, asked with other letters
// and a "." in it, is the one the system stores, with its verbatim prefix
// (where Wine's own query refuses such paths, by the name on the volume).
TEST(WindowsLongPath, RealPathResolvesPathsBeyondMaxPath)
{
    TempDir root;
    LongFolder deep(root.path());
    ASSERT_TRUE(deep.made());
    ASSERT_TRUE(create_folders(deep / "Tracks"));
    ASSERT_TRUE(File::create_exclusive(deep / "Tracks" / "S01.png"));
    // The test's own folder is short enough for every system's query.
    const std::wstring top = real_path(root.path()).value().native();
    const std::wstring below = deep.path().native().substr(root.path().native().size());
    for (const char* name : {"Tracks", "Tracks\\S01.png"}) {
        SCOPED_TRACE(name);
        std::string asked = name;
        std::ranges::transform(asked, asked.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto real = real_path(deep.path() / L"." / utf8_to_path(asked));
        ASSERT_TRUE(real) << real.error().message();
        EXPECT_EQ(text(real->native()), text(top + below + L"\\" + utf8_to_path(name).native()));
        EXPECT_EQ(identity(*real), identity(deep / name));
    }
    EXPECT_FALSE(real_path(deep / "missing.png"));
}

// A folder short enough for every query, with a file whose path is not: the
// file's real path lies in the folder's, whichever way each is found.
TEST(WindowsLongPath, RealPathsAcrossMaxPathAgree)
{
    TempDir root;
    const std::size_t room = 240 - root.path().native().size();
    const fs::path short_folder = root.path() / std::wstring(room, L'近');
    ASSERT_TRUE(create_folders(short_folder));
    const std::wstring name = std::wstring(40, L'遠') + L".png";
    ASSERT_TRUE(File::create_exclusive(short_folder / name));
    const auto folder = real_path(short_folder);
    const auto file = real_path(short_folder / name);
    ASSERT_TRUE(folder && file);
    EXPECT_EQ(text(file->native()), text(folder->native() + L"\\" + name));
    ASSERT_TRUE(remove_tree(short_folder));
}

// A program deep in such a folder starts by its path.
TEST(WindowsLongPath, AProgramInAFolderBeyondMaxPathStarts)
{
    if (qrn::testing::under_wine()) GTEST_SKIP() << "Wine 8 starts no program whose path is longer than MAX_PATH";
    TempDir root;
    LongFolder deep(root.path());
    ASSERT_TRUE(deep.made());
    const fs::path program = deep / "子.exe";
    ASSERT_TRUE(::CopyFileW(windows::system_path(qrn::testing::test_child_path()).c_str(),
                            windows::system_path(program).c_str(), TRUE));
    const auto run = qrn::testing::run_ok({path_utf8_bytes(program), {"exit", "7"}, std::nullopt});
    EXPECT_EQ(run.status, qrn::testing::exited(7));
}

} // namespace
} // namespace qrn::platform
