#include "qrn-cli/prompts.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;
using qrn::testing::entry_names;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;

// The prompts folder is used through the folder that was opened: when it is
// swapped for a link once opened, the files still go where it was, stale
// ones go from there, and nothing reaches what the link points to.
TEST(PromptsFolder, FilesGoToTheOpenedFolderEvenWhenItIsSwappedForALink)
{
    TempDir dir;
    fs::create_directory(dir / "prompts");
    write_file(dir / "prompts" / "S09.md", "stale");
    write_file(dir / "prompts" / "notes.md", "the user's");
    fs::create_directory(dir / "elsewhere");
    write_file(dir / "elsewhere" / "S08.md", "not ours");
    write_file(dir / "elsewhere" / "index.md", "not ours either");

    auto folder = platform::Folder::open(dir / "prompts", false);
    ASSERT_TRUE(folder);
    // Windows keeps an opened folder where it is, which is the guard itself there.
    std::error_code moved;
    fs::rename(dir / "prompts", dir / "opened", moved);
    if (moved) GTEST_SKIP() << "an opened folder cannot be moved here: " << moved.message();
    if (const std::string why = testing::make_link("elsewhere", dir / "prompts", true); !why.empty()) GTEST_SKIP() << why;

    const PromptFiles files{{"S01.md", "one"}, {"index.md", "the index"}};
    ASSERT_TRUE(write_prompt_files(*folder, files));
    ASSERT_TRUE(remove_stale_prompt_files(*folder, files));
    EXPECT_EQ(entry_names(dir / "opened"), (std::set<std::string>{"S01.md", "index.md", "notes.md"}));
    EXPECT_EQ(read_file(dir / "opened" / "index.md"), "the index");
    EXPECT_EQ(entry_names(dir / "elsewhere"), (std::set<std::string>{"S08.md", "index.md"}));
    EXPECT_EQ(read_file(dir / "elsewhere" / "index.md"), "not ours either");
}

} // namespace
} // namespace qrn
