#include "platform/read_file.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(ReadFile, OsErrorTextNamesTheSystemCodeOnly)
{
    EXPECT_EQ(os_error_text(std::error_code(21, std::system_category())), "Is a directory (os error 21)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
              "No such file or directory (os error 2)");
}

} // namespace
} // namespace qrn
