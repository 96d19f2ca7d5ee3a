#include "platform/io_result.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"
#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/read_file.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

using qrn::testing::system_error_text;
using qrn::testing::TempDir;
using qrn::testing::write_file;
using windows::UniqueHandle;
namespace fs = std::filesystem;

// The system's own text for the code, in the user's language, and the code;
// none of the C++ library's English words or POSIX numbers.
TEST(OsError, ShowsTheSystemsTextAndTheWindowsCode)
{
    const int codes[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_LOCK_VIOLATION, ERROR_INVALID_NAME, ERROR_ALREADY_EXISTS, ERROR_DIRECTORY,
                         ERROR_DISK_FULL, WSAECONNREFUSED};
    for (const int code : codes) {
        const std::error_code error = os_error(code);
        EXPECT_EQ(os_error_text(error), system_error_text(code)) << code;
        EXPECT_EQ(error.message().find_first_of("\r\n"), std::string::npos) << code;
    }
    // A code the system has no words for still shows its number.
    const int unknown = 0x2000ABCD;
    EXPECT_EQ(os_error_text(os_error(unknown)), "不明なエラー (os error " + std::to_string(unknown) + ")");
}

// What the program tells apart by condition holds for the system's codes.
TEST(OsError, CodesCompareEqualToTheConditionsTheyMean)
{
    const struct {
        int code;
        std::errc condition;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_INVALID_NAME, std::errc::no_such_file_or_directory},
        {ERROR_ACCESS_DENIED, std::errc::permission_denied},
        {ERROR_FILE_EXISTS, std::errc::file_exists},
        {ERROR_ALREADY_EXISTS, std::errc::file_exists},
        {ERROR_DIR_NOT_EMPTY, std::errc::directory_not_empty},
        {ERROR_DIRECTORY, std::errc::not_a_directory},
        {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
        {ERROR_TIMEOUT, std::errc::timed_out},
        {WSAETIMEDOUT, std::errc::timed_out},
        {WSAECONNREFUSED, std::errc::connection_refused},
        {ERROR_CANCELLED, std::errc::operation_canceled},
    };
    for (const auto& c : cases) EXPECT_EQ(os_error(c.code), c.condition) << c.code;
}

// A condition this layer finds itself is shown with the system's code for
// it, and still compares equal to it; a folder opened as a file is refused
// as the system refuses it, with access denied.
TEST(OsError, ConditionsFoundBeforeAnyCallTakeTheSystemsCode)
{
    for (const std::errc condition :
         {std::errc::not_a_directory, std::errc::invalid_argument, std::errc::bad_file_descriptor,
          std::errc::too_many_files_open, std::errc::timed_out, std::errc::operation_canceled}) {
        const std::error_code error = os_error_for(condition);
        EXPECT_STREQ(error.category().name(), os_error_category().name()) << error.value();
        EXPECT_EQ(error, condition) << error.value();
    }
    EXPECT_EQ(os_error_for(std::errc::is_a_directory), os_error(ERROR_ACCESS_DENIED));
}

// None when the call went well.
template <class T>
std::error_code failure_of(const IoResult<T>& result)
{
    return result ? std::error_code() : result.error();
}

// What the system's calls say reaches the caller as it is.
TEST(OsError, WindowsCallsGiveTheirOwnErrors)
{
    TempDir dir;
    fs::create_directory(dir / "フォルダ");
    for (const char* name : {"共有なし.txt", "ファイル", "移す"}) write_file(dir / name, "x");
    const UniqueHandle unshared(::CreateFileW((dir / "共有なし.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(unshared);

    const struct {
        const char* what;
        std::function<std::error_code()> failure;
        int code;
    } cases[] = {
        {"a folder read as a file", [&] { return failure_of(read_file(dir / "フォルダ")); }, ERROR_ACCESS_DENIED},
        {"a file another holds unshared", [&] { return failure_of(read_file(dir / "共有なし.txt")); },
         ERROR_SHARING_VIOLATION},
        {"an invalid name", [&] { return failure_of(read_file(dir / "a?b.txt")); }, ERROR_INVALID_NAME},
        {"a file opened as a folder", [&] { return failure_of(Folder::open(dir / "ファイル")); }, ERROR_DIRECTORY},
        {"a file listed", [&] { return failure_of(list_folder(dir / "ファイル")); }, ERROR_DIRECTORY},
        {"a folder removed as a file", [&] { return failure_of(remove_file(dir / "フォルダ")); }, ERROR_ACCESS_DENIED},
        {"a file removed as a folder", [&] { return failure_of(remove_empty_folder(dir / "ファイル")); }, ERROR_DIRECTORY},
        {"a file moved over a folder", [&] { return failure_of(rename_replacing(dir / "移す", dir / "フォルダ")); },
         ERROR_ACCESS_DENIED},
        {"a folder made where a file is", [&] { return failure_of(create_folders(dir / "ファイル")); },
         ERROR_ALREADY_EXISTS},
        {"a folder of an invalid name", [&] { return failure_of(create_folders(dir / "a<b" / "c")); }, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        const std::error_code error = c.failure();
        EXPECT_STREQ(error.category().name(), os_error_category().name()) << c.what;
        EXPECT_EQ(os_error_text(error), system_error_text(c.code)) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(dir / "フォルダ"));
}

} // namespace
} // namespace qrn::platform
