#include "qrn-base/error.hpp"

#include <gtest/gtest.h>

#include "../support/system_errors.hpp"
#include "platform/io_result.hpp"

namespace qrn {
namespace {

// The system's Windows codes tell the kinds the program branches on, and
// keep the system's words.
TEST(WindowsError, SystemErrorsTellTheirKind)
{
    const struct {
        int code;
        ErrorKind kind;
    } cases[] = {
        {2, ErrorKind::NotFound},     // ERROR_FILE_NOT_FOUND
        {3, ErrorKind::NotFound},     // ERROR_PATH_NOT_FOUND
        {1460, ErrorKind::Timeout},   // ERROR_TIMEOUT
        {10060, ErrorKind::Timeout},  // WSAETIMEDOUT
        {10061, ErrorKind::Refused},  // WSAECONNREFUSED
        {8, ErrorKind::Internal},     // ERROR_NOT_ENOUGH_MEMORY
        {5, ErrorKind::Io},           // ERROR_ACCESS_DENIED
        {32, ErrorKind::Io},          // ERROR_SHARING_VIOLATION
    };
    for (const auto& c : cases) {
        const Error error = Error::from_io(platform::os_error(c.code));
        EXPECT_EQ(error.kind(), c.kind) << c.code;
        EXPECT_EQ(error.to_string(), testing::system_error_text(c.code));
    }
}

} // namespace
} // namespace qrn
