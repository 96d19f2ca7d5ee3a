// Saving bubbles.json: the backup, the refusals, the merge and the atomic
// replacement of the file.

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "editor_support.hpp"
#include "qrn-bubbles/save.hpp"
#include "qrn-render/bubbles_reader.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

// The first save creates bubbles.json without a .bak; a later save first copies the file's current
// bytes to bubbles.json.bak, so the backup holds the previous save byte for byte.
TEST(Save, FirstWritesNoBackupSecondBacksUpTheFirstBytes)
{
    TempDir dir;
    auto model = editor_model(dir.path());
    ASSERT_TRUE(api_save(*model, {{"S01-L001", bubble(10, 10)}}));
    EXPECT_FALSE(fs::exists(dir.path() / "bubbles.json.bak"));
    const std::string first = read_file(dir.path() / "bubbles.json");
    // The file is indented JSON that opens with version 1 and a canvas width of 640.
    EXPECT_TRUE(first.starts_with("{\n  \"version\": 1,\n  \"canvas\": {\n    \"w\": 640,"));
    // Exactly one newline follows the closing brace.
    EXPECT_TRUE(first.ends_with("}\n") && !first.ends_with("}\n\n"));
    ASSERT_TRUE(api_save(*model, {{"S01-L001", bubble(20, 10)}}));
    EXPECT_EQ(read_file(dir.path() / "bubbles.json.bak"), first);
    const auto saved = load_bubbles_file(read_file(dir.path() / "bubbles.json")).value();
    EXPECT_EQ(saved.items.at("S01-L001").x, 20);
    // After a save the model's saved_manual holds the same items as the file.
    EXPECT_EQ(model->saved_manual.copy(), saved.items);
}

// The script folder's name is the user's: Japanese and spaces.
TEST(Save, InAFolderOfJapaneseNameWithSpaces)
{
    TempDir dir;
    // A folder name with non-ASCII characters and a space, used for the paths of both the file and
    // its backup.
    const fs::path folder = dir / "作品 フォルダ";
    fs::create_directory(folder);
    auto model = editor_model(folder);
    ASSERT_TRUE(api_save(*model, {{"S01-L001", bubble(10, 10)}}));
    ASSERT_TRUE(api_save(*model, {{"S01-L001", bubble(20, 10)}}));
    EXPECT_EQ(load_bubbles_file(read_file(folder / "bubbles.json")).value().items.at("S01-L001").x, 20);
    // The backup holds the first save, x = 10, while the file holds the second, x = 20.
    EXPECT_EQ(load_bubbles_file(read_file(folder / "bubbles.json.bak")).value().items.at("S01-L001").x, 10);
}

TEST(Save, BackupThatIsAFolderFailsEverySave)
{
    TempDir dir;
    // A directory where the backup goes makes the save fail as Internal before bubbles.json is
    // written; the loop shows a second attempt fails the same way.
    fs::create_directory(dir.path() / "bubbles.json.bak");
    auto model = editor_model(dir.path());
    for (int i = 0; i < 2; ++i) {
        auto failed = api_save(*model, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, ApiError::Kind::Internal);
        EXPECT_EQ(failed.error().message, "保存先が通常のファイルではないため保存できません");
        EXPECT_FALSE(fs::exists(dir.path() / "bubbles.json"));
    }
    fs::remove(dir.path() / "bubbles.json.bak");
    // With the backup directory removed, bubbles.json made a link is refused with the same
    // message.
    QRN_MAKE_LINK_OR_SKIP("elsewhere.json", dir.path() / "bubbles.json", false);
    EXPECT_EQ(api_save(*model, {}).error().message, "保存先が通常のファイルではないため保存できません");
}

TEST(Save, RefusalsAndTheMerge)
{
    TempDir dir;
    auto model = editor_model(dir.path());
    // A box too small for its text.
    auto small = api_save(*model, {{"S01-L001", bubble(10, 10, 30, 30)}});
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().kind, ApiError::Kind::Invalid);
    EXPECT_EQ(small.error().messages, std::vector<std::string>{"S01-L001: 文字が枠に収まりません"});
    EXPECT_FALSE(fs::exists(dir.path() / "bubbles.json"));

    // Stored placements of vanished IDs are kept; omitted managed ones dropped.
    model->saved_manual.replace({{"S09-L009", bubble(1, 1)}, {"S01-L002", bubble(300, 10)}});
    ASSERT_TRUE(api_save(*model, {}));
    const auto saved = load_bubbles_file(read_file(dir.path() / "bubbles.json")).value();
    EXPECT_EQ(saved.items.size(), 1u);
    EXPECT_TRUE(saved.items.contains("S09-L009"));

    // Carried-over placements count towards the item limit.
    Placements many;
    // 10,000 carried-over items plus the one submitted make 10,001, one over the limit of 10,000.
    for (int i = 0; i < 10'000; ++i) many.emplace(fmt::format("S99-L{:05}", i), bubble(1, 1, 10, 10));
    model->saved_manual.replace(many);
    auto over = api_save(*model, {{"S01-L001", bubble(10, 10)}});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ApiError::Kind::Invalid);
    EXPECT_EQ(over.error().messages.front(), "items が上限 10000 件を超えています: 10001 件");
}

TEST(Save, SubtitleLinesKeepTheirStoredPlacement)
{
    TempDir dir;
    RenderConfig render = editor_render();
    render.style = RenderStyle::subtitle;
    auto model = editor_model(dir.path(), editor_timeline(), render);
    // In subtitle style the stored S01-L001 stays in the file when the request leaves it out.
    model->saved_manual.replace({{"S01-L001", bubble(5, 5)}});
    ASSERT_TRUE(api_save(*model, {}));
    EXPECT_TRUE(load_bubbles_file(read_file(dir.path() / "bubbles.json")).value().items.contains("S01-L001"));
    // A box too small for a subtitle line's text is saved: the line is not drawn in it.
    ASSERT_TRUE(api_save(*model, {{"S01-L001", bubble(10, 10, 30, 30)}}));
}

} // namespace
} // namespace qrn::testing
