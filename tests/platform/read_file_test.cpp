#include "platform/read_file.hpp"

#include <gtest/gtest.h>

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/io_result.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
using qrn::testing::write_file;

TEST(ReadFile, ReadsAFileAndRefusesWhatIsNone)
{
    TempDir dir;
    write_file(dir / "台本.txt", "content");
    std::filesystem::create_directory(dir / "フォルダ");
    EXPECT_EQ(read_file(dir / "台本.txt").value(), "content");
    EXPECT_EQ(read_file_no_link(dir / "台本.txt").value(), "content");
    EXPECT_EQ(read_file(dir / "台本.txt", 6).error(), platform::PlatformErrc::too_large);
    EXPECT_EQ(read_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(os_error_text(read_file(dir / "フォルダ").error()), qrn::testing::folder_as_file_text());
    EXPECT_EQ(read_file(qrn::testing::DEVICE_PATH).error(), platform::PlatformErrc::not_regular);
}

TEST(ReadFile, WithAndWithoutLinks)
{
    TempDir dir;
    write_file(dir / "real", "content");
    if (const auto why = qrn::testing::make_link(dir / "real", dir / "link"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(read_file(dir / "link").value(), "content");
    EXPECT_EQ(read_file_no_link(dir / "link").error(), platform::PlatformErrc::is_link);
}

TEST(ReadFile, OsErrorTextOfOurOwnErrorsIsTheMessageAlone)
{
    EXPECT_EQ(os_error_text(platform::make_error_code(platform::PlatformErrc::is_link)),
              "リンク(シンボリックリンク)なので開きません");
}

} // namespace
} // namespace qrn
