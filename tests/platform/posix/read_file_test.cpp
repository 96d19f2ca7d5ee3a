#include "platform/read_file.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/io_result.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
using qrn::testing::write_file;

TEST(ReadFile, WithAndWithoutLinks)
{
    TempDir dir;
    write_file(dir / "real", "content");
    std::filesystem::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(read_file(dir / "link").value(), "content");
    EXPECT_EQ(read_file_no_link(dir / "real").value(), "content");
    EXPECT_EQ(read_file_no_link(dir / "link").error(), platform::PlatformErrc::is_link);
    EXPECT_EQ(read_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(ReadFile, OsErrorTextNamesTheSystemCodeOnly)
{
    EXPECT_EQ(os_error_text(std::error_code(21, std::system_category())), "Is a directory (os error 21)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
              "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(platform::make_error_code(platform::PlatformErrc::is_link)),
              "リンク(シンボリックリンク)なので開きません");
}

} // namespace
} // namespace qrn
